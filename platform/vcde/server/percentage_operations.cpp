/*
 * Turns a fraction of a file's order into a record, and a record into a fraction. Both calls read
 * the data buffer through readFraction and choose the order by key number: -1 and -2 go by
 * physical order, 0 and up by an index. getByPercentage moves the cursor and answers the key;
 * findPercentage leaves the position alone and writes its answer over the first four data bytes.
 * The rank arithmetic is the file's.
 */
#include "platform/vcde/server/percentage_operations.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

constexpr uint32_t kDefaultDenominator = 10000;
constexpr size_t kShortForm = 4;
constexpr size_t kLongForm = 12;
constexpr char kLongFormMark[] = "ExPc";

struct Fraction {
  uint32_t value = 0;
  uint32_t denominator = kDefaultDenominator;
  bool longForm = false;
};

// The fraction of the data buffer; false when it holds fewer than 4 bytes.
bool readFraction(const EngineRequest& request, Fraction* out) {
  size_t length = std::min<size_t>(request.dataLength, request.data.size());
  if (length < kShortForm) return false;
  const uint8_t* p = request.data.data();
  // Length alone does not select the long form: 12 bytes without the mark at 4 are read as a u16
  // out of 10,000, and bytes 2 and 3 do not enter the value.
  if (length >= kLongForm && std::memcmp(p + 4, kLongFormMark, 4) == 0) {
    *out = Fraction{wire::getU32(p), wire::getU32(p + 8), true};
  } else {
    *out = Fraction{wire::getU16(p), kDefaultDenominator, false};
  }
  return true;
}

bool physical(int32_t key) { return key == kNoKey || key == kPositionOrderKey; }

}  // namespace

uint16_t getByPercentage(EngineRequest& request, Cursor& cursor) {
  Fraction fraction;
  if (!readFraction(request, &fraction)) return store::kStatusDataBufferTooShort;
  int32_t key = request.keyNumber;
  if (key < kPositionOrderKey) return store::kStatusInvalidKeyNumber;
  std::span<uint8_t> record(request.data.data(), request.dataBufferSize);
  store::GetResult result;
  uint16_t status =
      cursor.file().getByFraction(physical(key) ? kNoKey : key, fraction.value, fraction.denominator, record, &result);
  // A record cut to the buffer still counts as found, so the cursor moves and the key is answered;
  // other failures leave the cursor where it was.
  if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
  request.dataLength = result.copied;
  // The file was asked for plain physical order, so the position order is filled in here: the
  // record's four-byte position becomes its key, from which a next on key -2 goes on.
  if (key == kPositionOrderKey) {
    store::RecordGeometry::Position position;
    if (!cursor.file().geometry().positionOf(result.position.address, &position)) {
      return store::kStatusInvalidRecordAddress;
    }
    result.position.keyNumber = kPositionOrderKey;
    result.position.key.assign(position.begin(), position.end());
  }
  cursor.standOn(result.position);
  uint16_t keyStatus = answerKey(request, cursor.position);
  return status != store::kStatusSuccess ? status : keyStatus;
}

uint16_t findPercentage(EngineRequest& request, Cursor& cursor) {
  Fraction fraction;
  if (!readFraction(request, &fraction)) return store::kStatusDataBufferTooShort;
  int32_t key = request.keyNumber;
  if (key < kPositionOrderKey) return store::kStatusInvalidKeyNumber;
  uint32_t answer = 0;
  uint16_t status = store::kStatusSuccess;
  // In physical order bytes 0-3 are a record position, so only the denominator and the form of the
  // fraction are used. readFraction has made sure that the four bytes exist.
  if (physical(key)) {
    store::RecordAddress slot = 0;
    if (!cursor.file().geometry().slotOf(std::span<const uint8_t, 4>(request.data.data(), 4), &slot)) {
      return store::kStatusInvalidRecordAddress;
    }
    status = cursor.file().physicalFractionOf(slot, fraction.denominator, &answer);
  } else {
    std::span<const uint8_t> search(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
    status = cursor.file().fractionOf(key, &cursor.position, search, fraction.denominator, &answer);
  }
  if (status != store::kStatusSuccess) return status;
  if (request.data.size() < (fraction.longForm ? kLongForm : kShortForm)) return store::kStatusDataBufferTooShort;
  wire::putU32(request.data.data(), answer);
  // The long form also writes just four bytes but answers length 12, so the mark and the
  // denominator go back as they were sent.
  request.dataLength = uint32_t(fraction.longForm ? kLongForm : kShortForm);
  return store::kStatusSuccess;
}

}  // namespace vcde::server
