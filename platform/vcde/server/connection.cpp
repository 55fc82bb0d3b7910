/*
 * Reads frames from one client socket and answers each before reading the next. serve() owns the
 * loop, answer() picks a handler by the kind in the header, and the handler sends one reply and
 * returns false when sending failed, which ends the loop. The hello handler changes the code page
 * that later record requests run under. The notify handler sets notify_, which turns the rest of
 * the connection into a one-way stream that serve() takes down on exit.
 */
#include "platform/vcde/server/connection.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/vcde/server/cache_control_commands.h"
#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/server/control_commands.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/management_records.h"
#include "platform/vcde/server/server_requests.h"
#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/frame_reader.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/vcde/zmi/zmi_service.h"

namespace vcde::server {

// connectionOpened() and connectionClosed() must stay paired around the loop, so the loop is left
// by break and not by return. The header size given to the reader is the least a frame may hold,
// which the fixed offsets and the size subtraction in answer() rely on.
void Connection::serve() {
  sessions_.connectionOpened(pid_);
  wire::FrameReader reader(fd_, wire::kRequestHeaderSize);
  std::vector<uint8_t> frame;
  while (reader.next(frame) == wire::ReceiveResult::kOk) {
    // The order matters: on a notify stream a further frame closes the connection unread, and a
    // wrong magic ends it without a reply.
    if (notify_ || wire::getU32(frame.data()) != wire::kRequestMagic || !answer(frame)) break;
  }
  if (notify_) {
    // Both steps come before serve() returns, because the caller may then close the fd the sender
    // writes to. The sender may never have been started: that happens when the notify reply could
    // not be sent.
    notifySession_->dropNotify(notify_.get());
    notify_->stop();
  }
  // Cache sessions are keyed by pid, not by connection, so they are ended only when the session
  // table says so, not at each disconnect.
  if (sessions_.connectionClosed(pid_)) cache_.endProcess(pid_);
}

bool Connection::answer(const std::vector<uint8_t>& frame) {
  // A view into the frame buffer, which the next read reuses; handlers must copy whatever they
  // keep.
  std::span<const uint8_t> payload(frame.data() + wire::kRequestHeaderSize, frame.size() - wire::kRequestHeaderSize);
  switch (wire::FrameKind(wire::getU32(frame.data() + 8))) {
    case wire::FrameKind::kRecord:
      return answerRecord(frame);
    case wire::FrameKind::kManagement: {
      ManagementRecords records(sessions_, dispatcher_);
      return wire::sendFrame(fd_, wire::makeReplyFrame(0, serveManagementRequest(payload, sessions_, &records)));
    }
    case wire::FrameKind::kControl:
      return answerControl(payload);
    case wire::FrameKind::kHello:
      return answerHello(payload);
    case wire::FrameKind::kNlOpen:
    case wire::FrameKind::kNlClose:
    case wire::FrameKind::kNlTransact:
    case wire::FrameKind::kNlNotify:
    case wire::FrameKind::kNlInfo:
      return answerNetworkLayer(wire::FrameKind(wire::getU32(frame.data() + 8)), payload);
  }
  // Reached when the kind matches no case above. The result is that of the send, so the connection
  // goes on after an unknown kind.
  return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownKind, {}));
}

bool Connection::answerRecord(const std::vector<uint8_t>& frame) {
  wire::RecordRequest request;
  if (!wire::RecordRequest::decode(frame, &request)) {
    wire::RecordReply reply;
    reply.status = kStatusMalformedRequest;
    return wire::sendFrame(fd_, reply.encode());
  }
  // The hook and the dispatcher work on this same block, and the reply is made from it, so what
  // either writes into it reaches the client.
  EngineRequest block = EngineRequest::fromWire(request);
  uint16_t status = 0;
  // The callback's status is final: the engine never processes the request after it.
  if (!hooks_.intercept(block, pid_, codePage_, &status)) status = dispatcher_.dispatch(block, pid_, codePage_);
  return wire::sendFrame(fd_, block.toReply(status).encode());
}

bool Connection::answerHello(std::span<const uint8_t> payload) {
  if (payload.size() != wire::kHelloPayloadSize) {
    return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusMalformedRequest, {}));
  }
  // Used from the next record request on; a hello of the wrong size returns above and leaves the
  // earlier code page in force.
  codePage_ = wire::getU32(payload.data());
  return wire::sendFrame(fd_, wire::makeReplyFrame(0, {}));
}

bool Connection::answerControl(std::span<const uint8_t> payload) {
  std::vector<std::string> arguments;
  ControlAnswer answer;
  if (!wire::decodeControlArguments(payload, &arguments)) {
    answer = {kStatusMalformedRequest, "malformed control request", false};
  } else {
    // An empty result means the command is not one of the cache's, and the general commands then
    // get the same arguments.
    std::optional<ControlAnswer> cache = runCacheControlCommand(arguments, cache_);
    answer = cache ? std::move(*cache) : runControlCommand(arguments);
  }
  std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(answer.text.data()), answer.text.size());
  // The reply goes out before the stop is requested, so that the client that asked for the stop
  // still gets its answer. The stop is requested even when the send fails.
  bool sent = wire::sendFrame(fd_, wire::makeReplyFrame(answer.status, text));
  if (answer.stop) requestStop_();
  return sent;
}

namespace {

std::vector<uint8_t> u32Payload(uint32_t v) { return wire::encodeSessionPayload(v); }

}  // namespace

// A payload that does not decode breaks out of the switch to the shared malformed reply at the
// end. answer() passes five kinds only, so the default case stands for kNlInfo.
bool Connection::answerNetworkLayer(wire::FrameKind kind, std::span<const uint8_t> payload) {
  uint32_t handle = 0;
  switch (kind) {
    case wire::FrameKind::kNlOpen: {
      wire::NlOpenRequest request;
      if (!wire::NlOpenRequest::decode(payload, &request)) break;
      return wire::sendFrame(fd_, wire::makeReplyFrame(0, u32Payload(cache_.open(pid_, std::move(request)))));
    }
    case wire::FrameKind::kNlClose:
      if (!wire::decodeSessionPayload(payload, &handle)) break;
      return wire::sendFrame(fd_, wire::makeReplyFrame(cache_.close(pid_, handle) ? 0 : kStatusUnknownSession, {}));
    case wire::FrameKind::kNlTransact:
      return answerTransact(payload);
    case wire::FrameKind::kNlNotify:
      return answerNotify(payload);
    default:
      return answerInfo(payload);
  }
  return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusMalformedRequest, {}));
}

bool Connection::answerTransact(std::span<const uint8_t> payload) {
  wire::NlTransactRequest request;
  if (!wire::NlTransactRequest::decode(payload, &request)) {
    return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusMalformedRequest, {}));
  }
  // The shared pointer keeps the session object alive during the call, even if another connection
  // of the same process closes the handle meanwhile.
  std::shared_ptr<CacheSession> session = cache_.find(pid_, request.session);
  if (!session) return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownSession, {}));
  // With a capacity of 100, a 120-byte block answers 22; a capacity of 1,000,000 counts as 65,536.
  // A capacity below 16 refuses every block, since none can be both long enough and within it.
  uint32_t capacity = std::min(request.capacity, wire::kMaxBlockLength);
  if (request.block.size() < wire::kMinBlockLength || request.block.size() > capacity) {
    return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusBlockSize, {}));
  }
  // Copied because the block is worked on in place; the reply takes its length and bytes from this
  // vector after the run.
  std::vector<uint8_t> block(request.block.begin(), request.block.end());
  runTransactedBlock({cache_, dispatcher_, sessions_, pid_}, session, block, capacity);
  std::vector<uint8_t> reply;
  reply.reserve(4 + block.size());
  wire::appendU32(reply, uint32_t(block.size()));
  wire::appendBytes(reply, block.data(), block.size());
  return wire::sendFrame(fd_, wire::makeReplyFrame(0, reply));
}

bool Connection::answerNotify(std::span<const uint8_t> payload) {
  uint32_t handle = 0;
  if (!wire::decodeSessionPayload(payload, &handle)) {
    return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusMalformedRequest, {}));
  }
  std::shared_ptr<CacheSession> session = cache_.find(pid_, handle);
  if (!session) return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownSession, {}));
  // The session gets the sender before the reply goes, so no change made once the
  // peer has its answer misses the stream; the sender writes only after the reply.
  notify_ = std::make_shared<NotifySender>(fd_, handle);
  // Kept for serve(), which needs the session to detach the sender. It is set together with
  // notify_, so it is never null while notify_ is set.
  notifySession_ = session;
  session->setNotify(notify_);
  std::vector<uint8_t> reply = u32Payload(handle);
  wire::appendU32(reply, 1);  // the cache starts a listener
  if (!wire::sendFrame(fd_, wire::makeReplyFrame(0, reply))) return false;
  notify_->start();
  return true;
}

bool Connection::answerInfo(std::span<const uint8_t> payload) {
  wire::NlInfoRequest request;
  if (!wire::NlInfoRequest::decode(payload, &request)) {
    return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusMalformedRequest, {}));
  }
  std::vector<uint8_t> reply;
  switch (wire::NlInfoKind(request.what)) {
    case wire::NlInfoKind::kAuthenticationContext:
      // No login beyond the socket's uid: scheme 0, no context.
      wire::appendU16(reply, 8);
      wire::appendU16(reply, 0);
      wire::appendU32(reply, 0);
      break;
    case wire::NlInfoKind::kSessionInformation: {
      std::shared_ptr<CacheSession> session = cache_.find(pid_, request.session);
      if (!session) return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownSession, {}));
      const std::string& name = session->opened().serverName;
      // The fixed fields take 2 + 2 + 4 + 4 = 12 bytes, then come the name and its zero: a
      // 3-character name gives 16. The 16-bit field is capped at 65,535 rather than wrapping.
      wire::appendU16(reply, uint16_t(std::min<size_t>(12 + name.size() + 1, 0xFFFF)));
      wire::appendU16(reply, 0);
      wire::appendU32(reply, request.session);
      wire::appendU32(reply, uint32_t(::getpid()));
      wire::appendBytes(reply, name.c_str(), name.size() + 1);
      break;
    }
    case wire::NlInfoKind::kEngineVersion: {
      if (!cache_.find(pid_, request.session)) {
        return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownSession, {}));
      }
      for (uint16_t v : {8, 11, 30, 51}) wire::appendU16(reply, v);
      // The four values fill 8 bytes. A shorter configured length cuts them, so 4 leaves just the
      // first two; a longer one adds zero bytes.
      reply.resize(CacheControls::instance().versionLength());
      break;
    }
    default:
      return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownKind, {}));
  }
  // A small capacity shortens the reply without an error. A length field at its start keeps the
  // full size: 16 bytes cut to 10 still begin with 16.
  if (reply.size() > request.capacity) reply.resize(request.capacity);
  return wire::sendFrame(fd_, wire::makeReplyFrame(0, reply));
}

}  // namespace vcde::server
