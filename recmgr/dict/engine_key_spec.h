// The engine's key specification of one index, made from the index's segments and
// their columns: 16-byte key segments (position from 1 at 0, length at 2, engine flags
// at 4, extended type at 10) and, when a segment uses a collating sequence, the 265-byte sequence after
// them. A column with a separate null indicator gets a one-byte segment over that
// indicator in front of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CColumnInfo;

// Segment flags of the dictionary's index rows.
inline constexpr uint16_t kSegmentDuplicates = 0x0001;
inline constexpr uint16_t kSegmentModifiable = 0x0002;
inline constexpr uint16_t kSegmentSequence = 0x0004;
inline constexpr uint16_t kSegmentNullKey = 0x0008;
inline constexpr uint16_t kSegmentFollows = 0x0010;
inline constexpr uint16_t kSegmentNoCase = 0x0020;
inline constexpr uint16_t kSegmentDescending = 0x0040;
inline constexpr uint16_t kSegmentCreated = 0x0080;
inline constexpr uint16_t kSegmentExtendedType = 0x0100;
inline constexpr uint16_t kSegmentPrimary = 0x4000;
inline constexpr size_t kEngineKeySegmentBytes = 16;

struct RecmgrKeySegment {
  const CColumnInfo* column;
  uint16_t flags;
};

// The specification of the index of `count` segments; `sequence` (265 bytes) is
// appended when a segment carries kSegmentSequence and one is given. An index is unique
// when its last segment lacks kSegmentDuplicates. Throws std::bad_alloc.
std::vector<uint8_t> RecmgrEngineKeySpec(const RecmgrKeySegment* segments, size_t count, const uint8_t* sequence);
