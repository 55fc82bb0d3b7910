/*
 * Looks up a two-level table by high and low byte; a null page or zero entry means no mapping.
 */
#include "clcache/support/unicode_upper.h"

namespace {
#include "clcache/support/unicode_upper_table.inc"
}  // namespace

uint32_t UnicodeToUpper(uint32_t codePoint) {
  if (codePoint > 0xFFFF) return codePoint;
  const uint16_t* page = kUpperPages[codePoint >> 8];
  if (!page) return codePoint;
  uint16_t upper = page[codePoint & 0xFF];
  return upper ? upper : codePoint;
}
