#include "platform/vcde/client/record_call.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/client/absolute_names.h"
#include "platform/vcde/client/chunk_requests.h"
#include "platform/vcde/client/client_sessions.h"
#include "platform/vcde/client/link_pool.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::client {

namespace {

constexpr uint32_t kStopOperation = 25;
constexpr uint32_t kBeginTransaction = 19;
constexpr uint32_t kAbortTransaction = 21;
// The savepoint id of a transaction request: the library declares key length 8 for
// a 4-byte area.
constexpr size_t kSavepointBytes = 4;

bool transactionRequest(uint32_t op) { return op % 100 >= kBeginTransaction && op % 100 <= kAbortTransaction; }
constexpr uint16_t kStatusIoError = 2;
// A request whose buffers no frame can carry; the record manager's "data buffer
// length" status is the nearest it has.
constexpr uint16_t kStatusTooLong = 22;

wire::RecordRequest buildRequest(const RecordCall& call) {
  wire::RecordRequest r;
  r.op = call.op;
  r.keyNumber = call.keyNo;
  // A missing buffer has no room either, whatever size the caller gave.
  r.dataBufferSize = call.data ? call.dataBufSize : 0;
  r.keyBufferSize = call.key ? call.keyBufSize : 0;
  if (call.pos) std::memcpy(r.positionBlock.data(), call.pos, r.positionBlock.size());
  std::memcpy(r.clientRecord.data(), call.clientRecord, r.clientRecord.size());
  // Never more than the buffer holds, whatever length the caller declares.
  uint32_t dataLength = call.data && call.dataLen ? std::min(*call.dataLen, r.dataBufferSize) : 0;
  const uint8_t* data = static_cast<const uint8_t*>(call.data);
  r.data.assign(data, data + dataLength);
  r.keyLength = call.key && call.keyLen ? *call.keyLen : 0;
  if (transactionRequest(call.op)) r.keyLength = std::min<uint32_t>(r.keyLength, kSavepointBytes);
  const uint8_t* key = static_cast<const uint8_t*>(call.key);
  size_t keyBytes = std::min(r.keyLength, r.keyBufferSize);
  r.key.assign(key, key + (key ? keyBytes : 0));
  return r;
}

// A buffer that carried a name made absolute is the caller's input only: it keeps
// the caller's name and length, not the engine's echo of the longer one.
void answerCaller(const RecordCall& call, const wire::RecordReply& reply, const RewrittenNames& rewritten,
                  const ChunkShape& chunk) {
  if (call.pos) std::memcpy(call.pos, reply.positionBlock.data(), reply.positionBlock.size());
  if (chunk.destination) {
    // A read by reference: the bytes go where the caller's descriptor points.
    std::copy(reply.data.begin(), reply.data.end(), chunk.destination);
    if (call.dataLen) *call.dataLen = uint32_t(reply.data.size());
  } else if (chunk.restoreDataLength) {
    *call.dataLen = chunk.dataLengthSent;
  } else if (!rewritten.data) {
    if (call.data) std::copy_n(reply.data.begin(), std::min<size_t>(reply.data.size(), call.dataBufSize),
                               static_cast<uint8_t*>(call.data));
    if (call.dataLen) *call.dataLen = uint32_t(reply.data.size());
  }
  if (transactionRequest(call.op)) {
    // The id of a new level, exactly its 4 bytes; nothing after an end or abort.
    if (call.op % 100 == kBeginTransaction && call.key) {
      std::copy_n(reply.key.begin(), std::min(reply.key.size(), kSavepointBytes), static_cast<uint8_t*>(call.key));
      if (call.keyLen) *call.keyLen = uint32_t(std::min(reply.key.size(), kSavepointBytes));
    }
  } else if (!rewritten.key) {
    if (call.key) std::copy_n(reply.key.begin(), std::min<size_t>(reply.key.size(), call.keyBufSize),
                              static_cast<uint8_t*>(call.key));
    if (call.keyLen) *call.keyLen = reply.keyLength;
  }
}

// One round trip on the thread's link, connecting (again) when it has none or its
// engine had gone; false when the engine cannot be reached or lost the request.
bool roundTrip(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  std::unique_ptr<EngineLink>& link = LinkPool::instance().threadLink();
  if (link && !link->belongsTo(LinkPool::currentProcess())) link.reset();  // inherited across fork()
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool fresh = !link;
    if (fresh && !(link = EngineLink::connect())) return false;
    EngineLink::Result result = link->exchange(request, reply);
    if (result == EngineLink::Result::kAnswered) return true;
    link.reset();
    if (result == EngineLink::Result::kLost || fresh) return false;
  }
  return false;
}

}  // namespace

uint16_t callEngine(const RecordCall& call) {
  wire::RecordRequest request = buildRequest(call);
  RewrittenNames rewritten = makeNamesAbsolute(request);
  ChunkShape chunk = shapeChunkRequest(call, request);
  if (request.encodedSize() > wire::kMaxFrameSize) return kStatusTooLong;
  std::vector<uint8_t> frame;
  if (!roundTrip(request.encode(), frame)) return kVcifEngineUnreachable;
  wire::RecordReply reply;
  if (!wire::RecordReply::decode(frame, &reply)) {
    LinkPool::instance().threadLink().reset();
    return kStatusIoError;
  }
  answerCaller(call, reply, rewritten, chunk);

  ClientSessions::Identity identity;
  std::memcpy(identity.data(), request.clientRecord.data() + 16, identity.size());
  if (call.op % 100 == kStopOperation && reply.status == 0) {
    // The engine ended that session; with none left the process needs no connection.
    if (ClientSessions::instance().stopped(identity) == 0) {
      LinkPool::instance().threadLink().reset();
      LinkPool::instance().dropIdle();
    }
  } else {
    ClientSessions::instance().used(identity);
  }
  return reply.status;
}

}  // namespace vcde::client
