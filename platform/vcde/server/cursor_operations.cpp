#include "platform/vcde/server/cursor_operations.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

std::span<const uint8_t> recordIn(const EngineRequest& request) {
  return std::span<const uint8_t>(request.data.data(), request.dataLength);
}

}  // namespace

uint16_t answerKey(EngineRequest& request, const store::RecordPosition& position) {
  if (position.keyNumber < 0) return store::kStatusSuccess;
  if (position.key.size() > request.keyBufferSize) return store::kStatusKeyBufferTooShort;
  std::copy(position.key.begin(), position.key.end(), request.key.begin());
  request.keyLength = uint32_t(position.key.size());
  return store::kStatusSuccess;
}

uint16_t statFile(EngineRequest& request, Cursor& cursor) {
  // The version byte only for key -1: the record-access library reads it from there.
  std::vector<uint8_t> spec = cursor.file().stat().statForm(request.keyNumber == -1);
  size_t written = std::min<size_t>(spec.size(), request.dataBufferSize);
  std::copy(spec.begin(), spec.begin() + written, request.data.begin());
  request.dataLength = uint32_t(written);
  return written < spec.size() ? store::kStatusDataBufferTooShort : store::kStatusSuccess;
}

uint16_t insertRecord(EngineRequest& request, Cursor& cursor) {
  // -1 and -2 (the position order) make the new record current without a key.
  int32_t key = request.keyNumber;
  if (key == kPositionOrderKey) key = kNoKey;
  if (key < kNoKey) return store::kStatusInvalidKeyNumber;
  store::RecordPosition position;
  uint16_t status = cursor.file().insert(recordIn(request), key, &position);
  if (status != store::kStatusSuccess) return status;
  cursor.standOn(position);
  return answerKey(request, position);
}

uint16_t updateRecord(EngineRequest& request, Cursor& cursor) {
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  // The cursor keeps the key of its position, whatever the request names (the
  // record-access library always sends 0), re-located by the new value.
  store::RecordPosition position;
  uint16_t status = cursor.file().update(cursor.position, recordIn(request), cursor.position.keyNumber, &position);
  if (status != store::kStatusSuccess) return status;
  cursor.standOn(position);
  return answerKey(request, position);
}

uint16_t deleteRecord(EngineRequest& request, Cursor& cursor) {
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  uint16_t status = cursor.file().remove(cursor.position);
  // The position stays: get next goes on from the deleted record's place.
  if (status == store::kStatusSuccess) cursor.onRecord = false;
  return status;
}

uint16_t getRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op) {
  std::span<const uint8_t> key(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  std::span<uint8_t> record(request.data.data(), request.dataBufferSize);
  const store::RecordPosition* from = cursor.position.keyNumber >= 0 ? &cursor.position : nullptr;
  store::GetResult result;
  uint16_t status = cursor.file().get(op, request.keyNumber, key, from, record, &result);
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  request.dataLength = result.copied;
  cursor.standOn(result.position);
  uint16_t keyStatus = answerKey(request, cursor.position);
  return status != store::kStatusSuccess ? status : keyStatus;
}

}  // namespace vcde::server
