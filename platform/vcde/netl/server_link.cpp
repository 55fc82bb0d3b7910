#include "platform/vcde/netl/server_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vcde::netl {

namespace {

std::chrono::milliseconds fromEnvironment(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  uint32_t value = 0;
  if (!text || !*text) return fallback;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  if (error != std::errc() || *end != '\0') return fallback;
  return std::chrono::milliseconds(value);
}

void setTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = time_t(timeout.count() / 1000);
  tv.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

constexpr uint32_t kMaxNotifyFrame = wire::kNotifyHeaderSize + wire::kMaxNotifyEntries * wire::kNotifyEntrySize;

}  // namespace

std::chrono::milliseconds callTimeout() { return fromEnvironment("VCDE_NL_TIMEOUT_MS", std::chrono::milliseconds(60000)); }
std::chrono::milliseconds waitTimeout() { return fromEnvironment("VCDE_NL_WAIT_MS", std::chrono::milliseconds(1000)); }

ServerLink::ServerLink(int fd, std::string path)
    : fd_(fd),
      path_(std::move(path)),
      owner_(::getpid()),
      reader_(fd, wire::kReplyHeaderSize),
      notifyReader_(fd, wire::kNotifyHeaderSize, kMaxNotifyFrame) {}

ServerLink::~ServerLink() { ::close(fd_); }

std::unique_ptr<ServerLink> ServerLink::connect(const std::string& socketPath) {
  int fd = wire::connectTo(socketPath);
  if (fd < 0) return nullptr;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return nullptr;
  }
  setTimeouts(fd, callTimeout());
  std::unique_ptr<ServerLink> link(new ServerLink(fd, socketPath));
  uint8_t hello[wire::kHelloPayloadSize];
  wire::putU32(hello, wire::kCodePageUtf8);
  std::vector<uint8_t> reply;
  if (!link->exchange(wire::FrameKind::kHello, hello, &reply) || wire::getU16(reply.data() + 8) != 0) return nullptr;
  return link;
}

bool ServerLink::exchange(wire::FrameKind kind, std::span<const uint8_t> payload, std::vector<uint8_t>* reply) {
  if (!wire::sendFrame(fd_, wire::makeRequestFrame(kind, payload))) return false;
  return reader_.next(*reply) == wire::ReceiveResult::kOk && wire::getU32(reply->data()) == wire::kReplyMagic;
}

ServerLink::Wait ServerLink::waitFrame(std::chrono::milliseconds timeout, std::vector<uint8_t>* frame) {
  pollfd p{fd_, POLLIN, 0};
  int ready = 1;
  while (!notifyReader_.buffered()) {
    ready = ::poll(&p, 1, int(timeout.count()));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready == 0) return Wait::kTimedOut;
  if (ready < 0) return Wait::kEnded;
  return notifyReader_.next(*frame) == wire::ReceiveResult::kOk ? Wait::kFrame : Wait::kEnded;
}

void ServerLink::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace vcde::netl
