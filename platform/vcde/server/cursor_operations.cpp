#include "platform/vcde/server/cursor_operations.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "platform/vcde/server/cache_answers.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

std::span<const uint8_t> recordIn(const EngineRequest& request) {
  return std::span<const uint8_t>(request.data.data(), request.dataLength);
}

}  // namespace

uint16_t answerKey(EngineRequest& request, const store::RecordPosition& position) {
  if (position.keyNumber == kNoKey) return store::kStatusSuccess;
  if (position.key.size() > request.keyBufferSize) return store::kStatusKeyBufferTooShort;
  std::copy(position.key.begin(), position.key.end(), request.key.begin());
  request.keyLength = uint32_t(position.key.size());
  return store::kStatusSuccess;
}

uint16_t statFile(EngineRequest& request, Cursor& cursor) {
  if (request.keyNumber == kPositionOrderKey) return answerKeyLengths(request, cursor);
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
  // Autoincrement values come back in the data buffer, as they were stored.
  std::span<uint8_t> numbered(request.data.data(), request.dataLength);
  uint16_t status = cursor.file().insert(recordIn(request), key, &position, numbered, cursor.guard);
  if (status != store::kStatusSuccess) return status;
  cursor.standOn(position);
  return answerKey(request, position);
}

uint16_t updateRecord(EngineRequest& request, Cursor& cursor) {
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  // The cursor keeps the key of its position, whatever the request names (the
  // record-access library always sends 0), re-located by the new value.
  int32_t key = cursor.position.keyNumber;
  store::RecordPosition position;
  uint16_t status = cursor.file().update(cursor.position, recordIn(request), key < 0 ? kNoKey : key, &position,
                                         cursor.guard);
  if (status != store::kStatusSuccess) return status;
  // The record keeps its slot, so a position-order position keeps its value.
  if (key == kPositionOrderKey) {
    position.keyNumber = key;
    position.key = cursor.position.key;
  }
  cursor.standOn(position);
  return answerKey(request, position);
}

uint16_t deleteRecord(EngineRequest& request, Cursor& cursor) {
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  uint16_t status = cursor.file().remove(cursor.position, cursor.guard);
  // The position stays: get next goes on from the deleted record's place.
  if (status == store::kStatusSuccess) {
    cursor.onRecord = false;
    cursor.move = Cursor::Move::kPositioned;
  }
  return status;
}

namespace {

bool isStep(store::KeyOp op) { return op == store::KeyOp::kNext || op == store::KeyOp::kPrevious; }

// The 8, 82 and 7 rules of next and previous on key `key`.
uint16_t checkStepFrom(const Cursor& cursor, int32_t key) {
  if (cursor.move != Cursor::Move::kPositioned) return store::kStatusInvalidPositioning;
  if (cursor.position.keyNumber == kNoKey) return store::kStatusNoKeyPosition;
  return cursor.position.keyNumber == key ? store::kStatusSuccess : store::kStatusDifferentKeyNumber;
}

// Key -2: slot order, the record's 4-byte position standing for its key value.
uint16_t getInPositionOrder(EngineRequest& request, Cursor& cursor, store::KeyOp op) {
  std::optional<store::RecordAddress> from;
  if (isStep(op)) from = cursor.position.address;
  std::span<uint8_t> record(request.data.data(), request.dataBufferSize);
  store::GetResult result;
  uint16_t status = cursor.file().step(op, from, record, &result);
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  store::RecordGeometry::Position position;
  if (!cursor.file().geometry().positionOf(result.position.address, &position)) {
    return store::kStatusInvalidRecordAddress;
  }
  request.dataLength = result.copied;
  result.position.keyNumber = kPositionOrderKey;
  result.position.key.assign(position.begin(), position.end());
  cursor.standOn(result.position);
  uint16_t keyStatus = answerKey(request, cursor.position);
  return status != store::kStatusSuccess ? status : keyStatus;
}

}  // namespace

uint16_t getRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op) {
  if (isStep(op)) {
    if (uint16_t status = checkStepFrom(cursor, request.keyNumber)) return status;
  }
  if (request.keyNumber == kPositionOrderKey) {
    bool walks = isStep(op) || op == store::KeyOp::kFirst || op == store::KeyOp::kLast;
    return walks ? getInPositionOrder(request, cursor, op) : store::kStatusInvalidKeyNumber;
  }
  std::span<const uint8_t> key(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  std::span<uint8_t> record(request.data.data(), request.dataBufferSize);
  store::GetResult result;
  uint16_t status = cursor.file().get(op, request.keyNumber, key, &cursor.position, record, &result);
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  request.dataLength = result.copied;
  cursor.standOn(result.position);
  uint16_t keyStatus = answerKey(request, cursor.position);
  return status != store::kStatusSuccess ? status : keyStatus;
}

}  // namespace vcde::server
