/*
 * Copies the 256 weights out of a collating record once its size and form byte fit, so the table
 * outlives the caller's buffer.
 */
#include "clcache/records/keyseg/collating_sequence.h"

#include <algorithm>

namespace clcache::keyseg {

std::optional<CollatingTable> ResolveCollatingSequence(std::span<const uint8_t> record) {
  if (record.size() < kCollatingSequenceBytes || record[0] != kCollatingTableForm) return std::nullopt;
  CollatingTable table;
  std::copy_n(record.begin() + kCollatingTableOffset, table.size(), table.begin());
  return table;
}

}  // namespace clcache::keyseg
