/*
 * Turns a wire request into working buffers and back, clamping declared sizes on the way in and
 * copied byte counts on the way out.
 */
#include "platform/vcde/server/engine_request.h"

#include <algorithm>

namespace vcde::server {

EngineRequest EngineRequest::fromWire(const wire::RecordRequest& request) {
  EngineRequest r;
  r.op = request.op;
  // Only the low byte counts: 130 and -126 both become -126.
  r.keyNumber = int8_t(uint8_t(request.keyNumber));
  r.positionBlock = request.positionBlock;
  r.clientRecord = request.clientRecord;
  r.dataLength = uint32_t(request.data.size());
  r.dataBufferSize = std::min(request.dataBufferSize, kMaxDataBuffer);
  r.data = request.data;
  // Never shrinks below the data sent: 40 bytes with a declared size of 0 keep all 40.
  r.data.resize(std::max<size_t>(r.dataBufferSize, r.dataLength));
  r.keyLength = request.keyLength;
  r.keyBufferSize = std::min(request.keyBufferSize, kMaxKeyBuffer);
  r.key = request.key;
  r.key.resize(std::max<size_t>(kMaxKeyBuffer, r.key.size()));
  return r;
}

wire::RecordReply EngineRequest::toReply(uint16_t status) const {
  wire::RecordReply reply;
  reply.status = status;
  reply.positionBlock = positionBlock;
  size_t dataBytes = std::min<size_t>(dataLength, data.size());
  reply.data.assign(data.begin(), data.begin() + dataBytes);
  reply.keyLength = keyLength;
  // An oversized keyLength still goes out unchanged: 300 over a 255-byte buffer reports 300 but
  // copies 255.
  size_t keyBytes = std::min<size_t>(keyLength, key.size());
  reply.key.assign(key.begin(), key.begin() + keyBytes);
  return reply;
}

}  // namespace vcde::server
