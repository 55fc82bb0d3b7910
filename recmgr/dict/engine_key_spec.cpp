/*
 * Turns the segments of one index into the byte block that the engine takes to create a key.
 * RecmgrEngineKeySpec first looks over the whole index for uniqueness and null indicators, because
 * both affect the flags of each segment, and then appends the segments in order, with the
 * collating sequence once at the end.
 */
#include "recmgr/dict/engine_key_spec.h"

#include "recmgr/compare_handles.h"
#include "recmgr/dict/column_info.h"

namespace {

constexpr uint16_t kEngineFollows = 0x0010;
constexpr uint16_t kEngineNoCase = 0x0400;
constexpr uint16_t kEngineSequence = 0x0020;
constexpr uint16_t kEngineNullAll = 0x0080;
// The follows and descending bits: an indicator is followed by at least its own column's segment.
constexpr uint16_t kIndicatorFlags = 0x0050;
constexpr uint8_t kIndicatorType = 255;

void put16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

void appendSegment(std::vector<uint8_t>& spec, uint32_t position, uint32_t length, uint16_t flags, uint8_t type) {
  // Bytes that are not set below stay zero.
  uint8_t segment[kEngineKeySegmentBytes] = {};
  put16(segment, position);
  put16(segment + 2, length);
  put16(segment + 4, flags);
  segment[10] = type;
  spec.insert(spec.end(), segment, segment + sizeof segment);
}

// The one-byte integers the engine compares as unsigned bytes.
uint8_t extendedType(const CColumnInfo& column) {
  // Type 14, or type 1 without the signed flag, becomes type 0 when one byte long.
  const bool byteInteger = column.type() == 14 || (column.type() == 1 && !(column.flags() & kColumnSigned));
  return byteInteger && column.size() == 1 ? 0 : column.type();
}

}  // namespace

std::vector<uint8_t> RecmgrEngineKeySpec(const RecmgrKeySegment* segments, size_t count, const uint8_t* sequence) {
  std::vector<uint8_t> spec;
  if (count == 0) return spec;
  const bool unique = !(segments[count - 1].flags & kSegmentDuplicates);
  bool nullIndicator = false;
  for (size_t i = 0; i < count; ++i)
    nullIndicator |= segments[i].column && segments[i].column->nullMode() == kNullIndicator;
  bool usesSequence = false;
  for (size_t i = 0; i < count; ++i) {
    const RecmgrKeySegment& s = segments[i];
    // A segment without a column adds nothing to the block.
    if (s.column == nullptr) continue;
    // The bits an indicator's segment shares with its column's.
    uint16_t shared = s.flags & (kSegmentModifiable | kSegmentNullKey | kSegmentDescending | kSegmentExtendedType);
    if (s.flags & kSegmentDuplicates) shared |= 0x0001;
    if (unique && nullIndicator) shared |= kEngineNullAll;
    uint16_t flags = shared;
    if (s.flags & kSegmentFollows) flags |= kEngineFollows;
    if (s.flags & kSegmentNoCase) flags |= kEngineNoCase;
    if (s.flags & kSegmentSequence) {
      flags |= kEngineSequence;
      usesSequence = true;
    }
    const CColumnInfo& column = *s.column;
    // The indicator is the byte before the value. With column offset 35, its position counted from
    // 1 is 35 and the value's is 36.
    if (column.nullMode() == kNullIndicator)
      appendSegment(spec, column.offset(), 1, uint16_t(kIndicatorFlags | shared), kIndicatorType);
    appendSegment(spec, column.offset() + 1, column.size(), flags, extendedType(column));
  }
  if (usesSequence && sequence) spec.insert(spec.end(), sequence, sequence + kRecmgrSequenceBytes);
  return spec;
}
