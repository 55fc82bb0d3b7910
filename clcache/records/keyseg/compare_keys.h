// CompareKeys: the order of two key images under a key specification, segment by
// segment through the type comparison table, with null indicators, descending
// segments and, when asked, the record addresses that follow equal keys in their
// index entries. Every ordering decision on keys goes through it.
//
// Pure function: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "clcache/records/keyseg/key_spec.h"

namespace clcache::keyseg {

// Comparison modes (bits).
// Equal keys of a key with duplicate entries are ordered by their record addresses.
inline constexpr uint16_t kCompareAddressAfterEqual = 0x0010;
// Equal keys are always ordered by their record addresses.
inline constexpr uint16_t kCompareAddressAlways = 0x0040;
// Two null values of a null-indicator pair are equal.
inline constexpr uint16_t kCompareNullsEqual = 0x0080;
// Marks the index search's comparisons; the comparison itself does not change.
inline constexpr uint16_t kCompareIndexSearch = 0x0200;

// One side of a comparison: the key image (for kSegmentWholeRecord keys, the record
// image) and, optionally, the record address that follows it in its index entry. The
// address compares as its two stored 16-bit halves do, the first one here in the high
// 16 bits.
struct KeyImage {
  KeyImage(std::span<const uint8_t> bytes, std::optional<uint32_t> address = std::nullopt)
      : bytes(bytes), address(address) {}

  std::span<const uint8_t> bytes;
  std::optional<uint32_t> address;
};

// -1, 0 or +1 as `first` orders before, with or after `second` under `spec` and the
// kCompare* bits of `mode`. Addresses take part only when both images carry one. An
// image too short for a segment ends the comparison before that segment, as if the
// key ended there. `matchedSegments` (or null) receives the number of segments that
// compared equal before the first difference.
int CompareKeys(const KeySpec& spec, const KeyImage& first, const KeyImage& second, uint16_t mode,
                int* matchedSegments = nullptr);

}  // namespace clcache::keyseg
