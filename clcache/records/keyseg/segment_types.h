// The type comparison table: how two values of one key segment order, by the
// segment's compared type (KeySegment::comparedType), its flags and the key's
// collating sequence. Null indicators are the key comparison's business
// (CompareKeys), not the table's.
//
// Pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>

#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/key_spec.h"

namespace clcache::keyseg {

// -1, 0 or +1 as `first` orders before, with or after `second`, both segment.length
// bytes. Ascending order: descending segments are the caller's to invert. `sequence`
// (or null) serves segments with kSegmentAlternateSequence; it wins over
// kSegmentCaseInsensitive. Types without comparison answer 0.
int CompareSegmentValues(const KeySegment& segment, const uint8_t* first, const uint8_t* second,
                         const CollatingTable* sequence);

// The order of two string, lstring or zstring values of `segment` through a named
// sequence: the segment length, the lstring's length byte (capped) or the zstring's
// terminator gives the lengths. Nothing for the other types, which compare as usual.
std::optional<int> CompareNamedValues(const KeySegment& segment, const uint8_t* first, const uint8_t* second,
                                      const NamedCollation& collation);

// False for the types that have no comparison (12, 13, 16, 21-24, 30 and 32-254),
// which cannot be keys.
bool TypeIsComparable(uint8_t type);

}  // namespace clcache::keyseg
