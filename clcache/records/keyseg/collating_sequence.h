// The translation table of a key's alternate collating sequence.
//
// A collating sequence travels as a 265-byte record: the form byte, 8 identity bytes
// and, for the table form 0xAC, 256 weights indexed by byte value; a string segment
// with the alternate-sequence flag compares the weights of its bytes instead of the
// bytes. Named sequences (form 0xAE) belong to an outside collation library and have
// no table here. Pure functions: thread-safe, never block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace clcache::keyseg {

using CollatingTable = std::array<uint8_t, 256>;

inline constexpr size_t kCollatingSequenceBytes = 265;
inline constexpr uint8_t kCollatingTableForm = 0xAC;
// Form byte and identity come before the weights.
inline constexpr size_t kCollatingTableOffset = 9;

// The weights of `record` when its first 265 bytes are a sequence of the table form;
// nothing when the record is shorter or of another form.
std::optional<CollatingTable> ResolveCollatingSequence(std::span<const uint8_t> record);

}  // namespace clcache::keyseg
