/*
 * Builds, sends and receives length-prefixed frames, converts the payloads inside them, and finds
 * and connects to the engine's Unix socket. Each frame opens with a magic and its total length, so
 * receiveFrame can read eight bytes, check the length and then read exactly the rest. The payload
 * decoders read fields in the order the encoders append them and accept a payload only when its
 * last byte is used up, so both sides of a pair must change together.
 */
#include "platform/vcde/wire/frame.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/win32/kordb_root.h"
#include "platform/win32/path_map.h"

namespace vcde::wire {

namespace {

// Both headers are three u32 words: a reply's u16 status and u16 0 read as one word.
std::vector<uint8_t> makeFrame(uint32_t magic, uint32_t third, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(kRequestHeaderSize + payload.size());
  appendU32(out, magic);
  // The length counts the header as well: a 5-byte payload after three u32 words gives 17.
  appendU32(out, uint32_t(kRequestHeaderSize + payload.size()));
  appendU32(out, third);
  appendBytes(out, payload.data(), payload.size());
  return out;
}

// Reads exactly `size` bytes; the count read so far tells a clean close from a torn one.
bool readFully(int fd, uint8_t* p, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, p + got, size - got, 0);
    if (n > 0) {
      got += size_t(n);
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> makeRequestFrame(FrameKind kind, std::span<const uint8_t> payload) {
  return makeFrame(kRequestMagic, uint32_t(kind), payload);
}

std::vector<uint8_t> makeReplyFrame(uint16_t status, std::span<const uint8_t> payload) {
  return makeFrame(kReplyMagic, status, payload);
}

bool sendFrame(int fd, std::span<const uint8_t> frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process. One call may take only part of the frame, hence the loop.
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

ReceiveResult receiveFrame(int fd, std::vector<uint8_t>& frame, size_t headerSize, uint32_t maxSize) {
  uint8_t head[8];
  size_t got = 0;
  // A peer that closes between frames has sent nothing and gives kClosed; one that stops after 1
  // to 7 bytes has torn a frame.
  if (!readFully(fd, head, sizeof head, got)) return got == 0 ? ReceiveResult::kClosed : ReceiveResult::kError;
  uint32_t length = getU32(head + 4);
  // Checked before the resize, so a length the caller does not accept allocates nothing. The body
  // then stays unread, and the stream is no longer at a frame boundary, so the connection cannot
  // carry further frames.
  if (!frameLengthAcceptable(length, headerSize, maxSize)) return ReceiveResult::kMalformed;
  frame.assign(head, head + sizeof head);
  frame.resize(length);
  if (!readFully(fd, frame.data() + sizeof head, length - sizeof head, got)) return ReceiveResult::kError;
  return ReceiveResult::kOk;
}

namespace {

// Reads the fields of a payload in order; every read checks the room left.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> payload) : p_(payload) {}
  bool u32(uint32_t* v) {
    // at_ never passes the payload's size, so this subtraction cannot wrap, whereas a sum of at_
    // and a length from the payload might.
    if (p_.size() - at_ < 4) return false;
    *v = getU32(p_.data() + at_);
    at_ += 4;
    return true;
  }
  bool bytes(size_t n, std::span<const uint8_t>* out) {
    if (p_.size() - at_ < n) return false;
    *out = p_.subspan(at_, n);
    at_ += n;
    return true;
  }
  // A u16 length and that many bytes.
  bool name(std::string* out) {
    if (p_.size() - at_ < 2) return false;
    size_t n = getU16(p_.data() + at_);
    // The position has moved on even if the text then turns out short; callers stop at the first
    // false and do not use the reader again.
    at_ += 2;
    std::span<const uint8_t> text;
    if (!bytes(n, &text)) return false;
    out->assign(text.begin(), text.end());
    return true;
  }
  bool done() const { return at_ == p_.size(); }

 private:
  std::span<const uint8_t> p_;
  size_t at_ = 0;
};

void appendName(std::vector<uint8_t>& out, const std::string& name) {
  // Cut to what the u16 length can express: a 70000-byte name is sent as its first 65535 bytes,
  // and length and text still agree.
  size_t n = std::min<size_t>(name.size(), 0xFFFF);
  appendU16(out, uint16_t(n));
  appendBytes(out, name.data(), n);
}

}  // namespace

std::vector<uint8_t> NlOpenRequest::encode() const {
  std::vector<uint8_t> out;
  for (uint32_t v : {p38, p30, p26, ownerPid}) appendU32(out, v);
  appendName(out, serverName);
  return out;
}

bool NlOpenRequest::decode(std::span<const uint8_t> payload, NlOpenRequest* out) {
  PayloadReader r(payload);
  // Fields are stored as they are read, so after false *out may be partly filled.
  return r.u32(&out->p38) && r.u32(&out->p30) && r.u32(&out->p26) && r.u32(&out->ownerPid) &&
         r.name(&out->serverName) && r.done();
}

std::vector<uint8_t> encodeSessionPayload(uint32_t session) {
  std::vector<uint8_t> out;
  appendU32(out, session);
  return out;
}

bool decodeSessionPayload(std::span<const uint8_t> payload, uint32_t* session) {
  PayloadReader r(payload);
  return r.u32(session) && r.done();
}

std::vector<uint8_t> NlTransactRequest::encode() const {
  std::vector<uint8_t> out;
  // 16 is the four u32 words ahead of the block.
  out.reserve(16 + block.size());
  for (uint32_t v : {session, ownerPid, capacity, uint32_t(block.size())}) appendU32(out, v);
  appendBytes(out, block.data(), block.size());
  return out;
}

bool NlTransactRequest::decode(std::span<const uint8_t> payload, NlTransactRequest* out) {
  PayloadReader r(payload);
  uint32_t length = 0;
  // block becomes a view into the payload, not a copy, so the received frame has to outlive the
  // request.
  return r.u32(&out->session) && r.u32(&out->ownerPid) && r.u32(&out->capacity) && r.u32(&length) &&
         r.bytes(length, &out->block) && r.done();
}

std::vector<uint8_t> NlInfoRequest::encode() const {
  std::vector<uint8_t> out;
  for (uint32_t v : {what, session, p26, p30, p34, p38}) appendU32(out, v);
  appendName(out, serverName);
  appendU32(out, capacity);
  return out;
}

bool NlInfoRequest::decode(std::span<const uint8_t> payload, NlInfoRequest* out) {
  PayloadReader r(payload);
  return r.u32(&out->what) && r.u32(&out->session) && r.u32(&out->p26) && r.u32(&out->p30) && r.u32(&out->p34) &&
         r.u32(&out->p38) && r.name(&out->serverName) && r.u32(&out->capacity) && r.done();
}

std::vector<uint8_t> makeNotifyFrame(uint32_t session, std::span<const uint8_t> entries) {
  std::vector<uint8_t> out;
  out.reserve(kNotifyHeaderSize + entries.size());
  appendU32(out, kNotifyMagic);
  appendU32(out, uint32_t(kNotifyHeaderSize + entries.size()));
  appendU32(out, session);
  // The division rounds down, so entries must be a whole number of kNotifyEntrySize; otherwise
  // decodeNotifyFrame finds count and size at odds and rejects the frame.
  appendU32(out, uint32_t(entries.size() / kNotifyEntrySize));
  appendBytes(out, entries.data(), entries.size());
  return out;
}

bool decodeNotifyFrame(std::span<const uint8_t> frame, uint32_t* session, std::span<const uint8_t>* entries) {
  if (frame.size() < kNotifyHeaderSize || getU32(frame.data()) != kNotifyMagic ||
      getU32(frame.data() + 4) != frame.size()) {
    return false;
  }
  uint32_t count = getU32(frame.data() + 12);
  // The size must match the count exactly, so a reader can step through count entries without
  // further checks. The entries handed out are a view into the frame.
  if (count > kMaxNotifyEntries || frame.size() != kNotifyHeaderSize + size_t(count) * kNotifyEntrySize) return false;
  *session = getU32(frame.data() + 8);
  *entries = frame.subspan(kNotifyHeaderSize);
  return true;
}

std::string socketPath() {
  const char* env = std::getenv("VCDE_SOCKET");
  // An empty variable counts as unset, here and in ensureSocketFolder. It is read on each call, so
  // a change takes effect at once.
  if (env && *env) return env;
  return vqwin::kordb_root() + "/vcde/engine.sock";
}

bool ensureSocketFolder() {
  const char* env = std::getenv("VCDE_SOCKET");
  // The root is made only when the default path is in use. It has to come first, because mkdir
  // below creates a single level.
  if (!(env && *env) && vqwin::ensure_kordb_root().empty()) return false;
  std::string folder = vqwin::host_parent(socketPath());
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int connectTo(const std::string& path) {
  sockaddr_un addr{};
  // A path that exactly fills sun_path is refused too, which keeps its closing NUL. errno is set
  // by hand, as no system call has failed yet.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno != EINTR) break;
  }
  // close may overwrite errno, and the caller should see why the connect failed.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace vcde::wire
