/*
 * Opens a connection to the engine and carries one request and its reply at a time. connect sends
 * the hello through the same exchange that later requests use, and hands out a link only if the
 * reply has status 0.
 */
#include "platform/vcde/client/engine_link.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/vcde/client/link_pool.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::client {

namespace {

// Falls back to UTF-8 when the variable is unset, empty, out of range or not wholly a number:
// "1252" is taken, "1252x" is not.
uint32_t clientCodePage() {
  const char* text = std::getenv("VCDE_CLIENT_CODEPAGE");
  uint32_t codePage = wire::kCodePageUtf8;
  if (text && *text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
    if (error == std::errc() && *end == '\0') codePage = value;
  }
  return codePage;
}

bool validReply(const std::vector<uint8_t>& frame) {
  return wire::getU32(frame.data()) == wire::kReplyMagic;
}

}  // namespace

std::unique_ptr<EngineLink> EngineLink::connect() {
  int fd = wire::connectTo(wire::socketPath());
  if (fd < 0) return nullptr;
  std::unique_ptr<EngineLink> link(new EngineLink(fd, LinkPool::currentProcess()));
  uint8_t hello[wire::kHelloPayloadSize];
  wire::putU32(hello, clientCodePage());
  std::vector<uint8_t> reply;
  if (link->exchange(wire::makeRequestFrame(wire::FrameKind::kHello, hello), reply) != Result::kAnswered ||
      wire::getU16(reply.data() + 8) != 0) {
    // Returning drops the link, whose destructor closes the socket.
    return nullptr;
  }
  return link;
}

EngineLink::~EngineLink() { ::close(fd_); }

EngineLink::Result EngineLink::exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  // A write to a socket whose engine has gone fails at once (EPIPE): nothing was taken.
  if (!wire::sendFrame(fd_, request)) return Result::kNotSent;
  // The request has been sent by now and may have been carried out, so a failure here is kLost,
  // which roundTrip does not retry.
  if (reader_.next(reply) != wire::ReceiveResult::kOk || !validReply(reply)) {
    return Result::kLost;
  }
  return Result::kAnswered;
}

}  // namespace vcde::client
