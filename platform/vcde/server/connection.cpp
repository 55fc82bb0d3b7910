#include "platform/vcde/server/connection.h"

#include <vector>

#include "platform/vcde/server/control_commands.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/management_records.h"
#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/frame_reader.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/vcde/zmi/zmi_service.h"

namespace vcde::server {

void Connection::serve() {
  sessions_.connectionOpened(pid_);
  wire::FrameReader reader(fd_, wire::kRequestHeaderSize);
  std::vector<uint8_t> frame;
  while (reader.next(frame) == wire::ReceiveResult::kOk) {
    if (wire::getU32(frame.data()) != wire::kRequestMagic || !answer(frame)) break;
  }
  sessions_.connectionClosed(pid_);
}

bool Connection::answer(const std::vector<uint8_t>& frame) {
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
  }
  return wire::sendFrame(fd_, wire::makeReplyFrame(kStatusUnknownKind, {}));
}

bool Connection::answerRecord(const std::vector<uint8_t>& frame) {
  wire::RecordRequest request;
  if (!wire::RecordRequest::decode(frame, &request)) {
    wire::RecordReply reply;
    reply.status = kStatusMalformedRequest;
    return wire::sendFrame(fd_, reply.encode());
  }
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
  codePage_ = wire::getU32(payload.data());
  return wire::sendFrame(fd_, wire::makeReplyFrame(0, {}));
}

bool Connection::answerControl(std::span<const uint8_t> payload) {
  std::vector<std::string> arguments;
  ControlAnswer answer;
  if (!wire::decodeControlArguments(payload, &arguments)) {
    answer = {kStatusMalformedRequest, "malformed control request", false};
  } else {
    answer = runControlCommand(arguments);
  }
  std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(answer.text.data()), answer.text.size());
  bool sent = wire::sendFrame(fd_, wire::makeReplyFrame(answer.status, text));
  if (answer.stop) requestStop_();
  return sent;
}

}  // namespace vcde::server
