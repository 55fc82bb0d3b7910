#include "platform/vcde/wire/frame.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
  if (!readFully(fd, head, sizeof head, got)) return got == 0 ? ReceiveResult::kClosed : ReceiveResult::kError;
  uint32_t length = getU32(head + 4);
  if (!frameLengthAcceptable(length, headerSize, maxSize)) return ReceiveResult::kMalformed;
  frame.assign(head, head + sizeof head);
  frame.resize(length);
  if (!readFully(fd, frame.data() + sizeof head, length - sizeof head, got)) return ReceiveResult::kError;
  return ReceiveResult::kOk;
}

std::string socketPath() {
  const char* env = std::getenv("VCDE_SOCKET");
  if (env && *env) return env;
  return vqwin::kordb_root() + "/vcde/engine.sock";
}

bool ensureSocketFolder() {
  const char* env = std::getenv("VCDE_SOCKET");
  if (!(env && *env) && vqwin::ensure_kordb_root().empty()) return false;
  std::string folder = vqwin::host_parent(socketPath());
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int connectTo(const std::string& path) {
  sockaddr_un addr{};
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
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace vcde::wire
