/*
 * Reduces a file specification to four numbers at construction, then converts between slot numbers
 * and 4-byte positions by arithmetic on those numbers alone. Both conversions refuse a geometry
 * without slots before they divide by its page figures, and leave the output untouched when they
 * return false.
 */
#include "platform/vcde/store/record_geometry.h"

#include "platform/vcde/wire/frame.h"

namespace vcde::store {

namespace {

constexpr uint16_t kDuplicatesNullable = 0x0080;  // sent instead of 0x0001; takes no pointer

uint32_t dataPageHeader(uint8_t version) {
  if (version < 0x80) return 6;
  return version < 0x95 ? 8 : 10;
}

}  // namespace

uint32_t RecordGeometry::keyPointers(const FileSpec& spec) {
  uint32_t keys = 0;
  bool first = true;
  for (const KeySegment& s : spec.segments) {
    if (first && (s.flags & kSegmentDuplicates) && !(s.flags & kDuplicatesNullable)) ++keys;
    // A segment without the more-segments flag ends its key, so the next one in the list opens a
    // new key.
    first = !(s.flags & kSegmentMoreSegments);
  }
  return keys;
}

RecordGeometry::RecordGeometry(const FileSpec& spec) : RecordGeometry(spec, keyPointers(spec)) {}

RecordGeometry::RecordGeometry(const FileSpec& spec, uint32_t keyPointers)
    : pageSize_(spec.pageSize), headerBytes_(dataPageHeader(spec.version)) {
  uint32_t variableWord = spec.version < 0x80 ? 4 : 6;
  if (spec.fileFlags & kFileCompressed) {
    slotLength_ = 3 + variableWord;
  } else {
    slotLength_ = 2 + uint32_t(spec.recordLength);
    if (spec.fileFlags & kFileVariableRecords) {
      slotLength_ += variableWord;
      if (spec.fileFlags & kFileBlankTruncation) slotLength_ += 2;
    }
    slotLength_ += 8 * (keyPointers + spec.reservedDuplicatePointers);
  }
  // The comparison keeps the unsigned subtraction from wrapping when the page is no larger than
  // its header.
  slotsPerPage_ = pageSize_ > headerBytes_ ? (pageSize_ - headerBytes_) / slotLength_ : 0;
}

bool RecordGeometry::positionOf(RecordAddress slot, Position* out) const {
  if (slotsPerPage_ == 0) return false;
  uint64_t page = 1 + slot / slotsPerPage_;
  // Worked in 64 bits, so that a position past 32 bits is caught below instead of wrapping onto a
  // lower page.
  uint64_t value = page * pageSize_ + headerBytes_ + uint64_t(slot % slotsPerPage_) * slotLength_;
  if (value > UINT32_MAX) return false;
  wire::putU16(out->data(), uint16_t(value >> 16));
  wire::putU16(out->data() + 2, uint16_t(value));
  return true;
}

bool RecordGeometry::slotOf(std::span<const uint8_t, kPositionBytes> position, RecordAddress* out) const {
  if (slotsPerPage_ == 0) return false;
  uint32_t value = (uint32_t(wire::getU16(position.data())) << 16) | wire::getU16(position.data() + 2);
  uint32_t page = value / pageSize_, offset = value % pageSize_;
  if (page == 0 || offset < headerBytes_ || (offset - headerBytes_) % slotLength_ != 0) return false;
  uint32_t index = (offset - headerBytes_) / slotLength_;
  // Space behind the last slot can still divide evenly: with P 512, H 6 and L 99, offset 501 gives
  // index 5, but R is 5.
  if (index >= slotsPerPage_) return false;
  uint64_t slot = uint64_t(page - 1) * slotsPerPage_ + index;
  if (slot > UINT32_MAX) return false;
  *out = RecordAddress(slot);
  return true;
}

}  // namespace vcde::store
