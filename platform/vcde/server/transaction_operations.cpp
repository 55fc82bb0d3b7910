/*
 * Carries a level's id between the request's first four key bytes and the session's transaction:
 * out of a begin, into an end or abort, whose key length is then cleared.
 */
#include "platform/vcde/server/transaction_operations.h"

#include <optional>

#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

constexpr uint32_t kIdBytes = 4;
constexpr int32_t kWithId = 1;

// The level an end or abort names: its id with key number 1, else every level.
std::optional<uint32_t> levelOf(EngineRequest& request) {
  std::optional<uint32_t> id;
  // A key shorter than four bytes gives id 0, not no id, so it can't widen the request to every
  // level.
  if (request.keyNumber == kWithId) id = request.keyLength >= kIdBytes ? wire::getU32(request.key.data()) : 0;
  request.keyLength = 0;
  return id;
}

}  // namespace

uint16_t beginTransaction(EngineRequest& request, Session& session, store::OpenFileTable& files) {
  // Checked before begin, so no level is opened whose id could not be answered.
  if (request.keyBufferSize < kIdBytes) return store::kStatusKeyBufferTooShort;
  uint32_t id = 0;
  if (uint16_t status = session.transaction().begin(files, (request.op / 100) % 10, &id)) return status;
  wire::putU32(request.key.data(), id);
  request.keyLength = kIdBytes;
  return store::kStatusSuccess;
}

uint16_t endTransaction(EngineRequest& request, Session& session) {
  return session.transaction().end(levelOf(request));
}

uint16_t abortTransaction(EngineRequest& request, Session& session) {
  return session.transaction().abort(levelOf(request));
}

}  // namespace vcde::server
