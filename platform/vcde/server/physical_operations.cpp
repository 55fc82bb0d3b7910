/*
 * Reaches records by where they lie: getPosition hands out the current record's position,
 * getDirect takes such a position back, and stepRecord walks the file in physical order. The two
 * that read put the record into the request's data buffer and then move the cursor through
 * standOn. A record cut short by the buffer still moves it.
 */
#include "platform/vcde/server/physical_operations.h"

#include <algorithm>
#include <optional>
#include <span>

#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

constexpr size_t kPositionBytes = store::RecordGeometry::kPositionBytes;

std::span<uint8_t> recordOut(EngineRequest& request) { return {request.data.data(), request.dataBufferSize}; }

}  // namespace

uint16_t getPosition(EngineRequest& request, Cursor& cursor) {
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  if (request.dataBufferSize < kPositionBytes) return store::kStatusDataBufferTooShort;
  store::RecordGeometry::Position position;
  if (!cursor.file().geometry().positionOf(cursor.position.address, &position)) return store::kStatusInvalidRecordAddress;
  std::copy(position.begin(), position.end(), request.data.begin());
  request.dataLength = kPositionBytes;
  return store::kStatusSuccess;
}

uint16_t getDirect(EngineRequest& request, Cursor& cursor) {
  // -1 passes as a get without a key; -2 and below are refused.
  if (request.keyNumber < kNoKey) return store::kStatusInvalidKeyNumber;
  if (request.dataLength < kPositionBytes) return store::kStatusDataBufferTooShort;
  store::RecordAddress slot = 0;
  // The position is turned into a slot before the read, which puts the record over those same
  // bytes.
  if (!cursor.file().geometry().slotOf(std::span<const uint8_t, kPositionBytes>(request.data.data(), kPositionBytes),
                                       &slot)) {
    return store::kStatusInvalidRecordAddress;
  }
  store::GetResult result;
  uint16_t status = cursor.file().read(slot, request.keyNumber, recordOut(request), &result);
  // The 44 for a null key returns here, before standOn, so the cursor stays on its old record and
  // key.
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  request.dataLength = result.copied;
  cursor.standOn(result.position);
  uint16_t keyStatus = answerKey(request, cursor.position);
  return status != store::kStatusSuccess ? status : keyStatus;
}

uint16_t stepRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op) {
  std::optional<store::RecordAddress> from;
  // When the cursor has no physical position the start stays empty, and the file's step settles
  // what that means for op.
  if (cursor.physical) from = cursor.position.address;
  store::GetResult result;
  uint16_t status = cursor.file().step(op, from, recordOut(request), &result);
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  request.dataLength = result.copied;
  cursor.standOn(result.position, Cursor::Move::kStep);
  return status;
}

}  // namespace vcde::server
