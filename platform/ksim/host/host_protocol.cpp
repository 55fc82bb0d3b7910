/*
 * Turns requests and answers into bytes and back, and carries them over a Unix stream socket. A
 * client call connects, encodes its request, sends it as one counted frame, then reads one frame
 * and decodes it. Encoders shorten what does not fit, while decoders refuse a body whose length or
 * codes do not match. A failure at any step reaches the caller as false or an empty optional.
 */
#include "platform/ksim/host/host_protocol.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ksim::host {
namespace {

// Lowest byte first whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Get32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// A stream socket may take only part of the data, so this loops until all is sent. MSG_NOSIGNAL
// turns a closed peer into an error instead of a SIGPIPE that could end the process.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer closed its end, so a frame cut off midway counts as a failure.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

int Connect(const std::string& root) {
  const std::string path = SocketPath(root);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so one exactly as long as sun_path is refused
  // rather than cut.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<Answer> Exchange(int fd, const Request& request) {
  std::vector<uint8_t> body;
  if (!SendFrame(fd, EncodeRequest(request)) || !ReceiveFrame(fd, body)) return std::nullopt;
  return DecodeAnswer(body);
}

}  // namespace

std::vector<uint8_t> EncodeRequest(const Request& request) {
  std::vector<uint8_t> out;
  out.reserve(3 + request.name.size() * 2);
  out.push_back(static_cast<uint8_t>(request.operation));
  // The length field has 16 bits, so a longer name is cut to 65535 units to keep count and
  // contents in step.
  const size_t units = std::min<size_t>(request.name.size(), 0xFFFF);
  out.push_back(static_cast<uint8_t>(units));
  out.push_back(static_cast<uint8_t>(units >> 8));
  for (size_t i = 0; i < units; ++i) {
    out.push_back(static_cast<uint8_t>(request.name[i]));
    out.push_back(static_cast<uint8_t>(request.name[i] >> 8));
  }
  return out;
}

std::optional<Request> DecodeRequest(std::span<const uint8_t> body) {
  if (body.size() < 3) return std::nullopt;
  Request request;
  const uint8_t operation = body[0];
  // Relies on the operation values running from kLoad to kStatistics without gaps; an operation
  // added after the last needs this bound moved.
  if (operation < static_cast<uint8_t>(Operation::kLoad) || operation > static_cast<uint8_t>(Operation::kStatistics)) {
    return std::nullopt;
  }
  request.operation = static_cast<Operation>(operation);
  const size_t units = size_t{body[1]} | size_t{body[2]} << 8;
  // The length must match exactly: a name of 2 units needs 3 + 4 = 7 bytes, no more and no fewer.
  if (body.size() != 3 + units * 2) return std::nullopt;
  request.name.resize(units);
  for (size_t i = 0; i < units; ++i) {
    request.name[i] = static_cast<char16_t>(body[3 + 2 * i] | body[4 + 2 * i] << 8);
  }
  return request;
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer) {
  std::vector<uint8_t> out;
  // Leaves room for the three u32 fields, so that SendFrame never refuses an encoded answer as too
  // large.
  const size_t text = std::min<size_t>(answer.text.size(), kMaxFrame - 12);
  out.reserve(12 + text);
  Put32(out, static_cast<uint32_t>(answer.result));
  Put32(out, answer.state);
  Put32(out, answer.status);
  out.insert(out.end(), answer.text.begin(), answer.text.begin() + static_cast<std::ptrdiff_t>(text));
  return out;
}

std::optional<Answer> DecodeAnswer(std::span<const uint8_t> body) {
  if (body.size() < 12) return std::nullopt;
  Answer answer;
  const uint32_t result = Get32(body.data());
  // Only the result is checked against its range, since it becomes an enum; state and status pass
  // as they came.
  if (result > static_cast<uint32_t>(Result::kBadRequest)) return std::nullopt;
  answer.result = static_cast<Result>(result);
  answer.state = Get32(body.data() + 4);
  answer.status = Get32(body.data() + 8);
  answer.text.assign(reinterpret_cast<const char*>(body.data() + 12), body.size() - 12);
  return answer;
}

std::string SocketPath(const std::string& root) { return root + "/ksim/host.sock"; }

bool SendFrame(int fd, const std::vector<uint8_t>& body) {
  if (body.size() > kMaxFrame) return false;
  std::vector<uint8_t> frame;
  frame.reserve(4 + body.size());
  Put32(frame, static_cast<uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return WriteAll(fd, frame.data(), frame.size());
}

bool ReceiveFrame(int fd, std::vector<uint8_t>& body) {
  uint8_t head[4];
  if (!ReadAll(fd, head, sizeof head)) return false;
  const uint32_t size = Get32(head);
  // Checked before the resize, so a bad count cannot force a huge allocation. A count of 0 is
  // valid and gives an empty body.
  if (size > kMaxFrame) return false;
  body.resize(size);
  return ReadAll(fd, body.data(), size);
}

std::optional<Answer> AskHost(const std::string& root, const Request& request) {
  HostConnection connection(root);
  if (!connection.connected()) return std::nullopt;
  return connection.Ask(request);
}

HostConnection::HostConnection(const std::string& root) : fd_(Connect(root)) {}

HostConnection::~HostConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Answer> HostConnection::Ask(const Request& request) {
  // Without a connection nothing is sent, and no new connection is tried.
  if (fd_ < 0) return std::nullopt;
  return Exchange(fd_, request);
}

}  // namespace ksim::host
