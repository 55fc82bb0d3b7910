// The engine's version-dependent accessors of index pages, key descriptors and page
// sizes, over the format constants of this folder. `v` is the file's format word.
// Header-only; pure functions (VcdePopIndexPath changes only the frame's cursor):
// thread-safe as their arguments are, never block.
#pragma once

#include <cstdint>
#include <cstring>

#include "clcache/files/format/descriptor_format.h"
#include "clcache/files/format/page_format.h"
#include "clcache/request/cursor_record.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"

// Segment descriptor i of a key whose first descriptor is at `first`.
inline uint8_t* VcdeSegmentAt(uint32_t i, uint8_t* first, uint16_t v) {
  return first + i * clcache::format::descriptorBytes(v);
}

// Stores a page number in a descriptor's page field (bytes 25-27, and 31 from 0x800).
inline void VcdeStoreSegmentPage(uint32_t page, uint8_t* descriptor, uint16_t v) {
  clcache::format::putDescriptorSequence(descriptor, v, page);
}

// The page pointer of an index entry: the u32 at 12 from 0x950, at 10 from 0x800;
// below 0x800 the u32 at 8 with its halves exchanged, cut to 24 bits (all ones stays).
inline uint32_t VcdeEntryPointer(const uint8_t* entry, uint16_t v) {
  using namespace clcache::format;
  if (v >= kFormat950) return getU32(entry + 12);
  if (newLayout(v)) return getU32(entry + 10);
  if (getU32(entry + 8) == kNoPage) return kNoPage;
  return getHs32(entry + 8) & 0xFFFFFF;
}

// An index page's first entry.
inline uint8_t* VcdeFirstEntry(uint16_t v, uint8_t* page) { return page + clcache::format::indexHeaderBytes(v); }

// The page's entry count in the low half, the high half of `high` kept.
inline uint32_t VcdeEntryCount(uint16_t v, const uint8_t* page, uint32_t high) {
  using namespace clcache::format;
  return (high & 0xFFFF0000u) | getU16(page + indexCountOffset(v));
}

// Steps the bound cursor's index path up one level: 19 when there is no upper level
// (the depth is left at -1), else 0 with the page number at the new depth.
inline uint16_t VcdePopIndexPath(VcdeRequestFrame* frame, uint32_t* page) {
  constexpr size_t depthAt = VcdePositionBlock::kPathDepth - VcdePositionBlock::kMarker;
  constexpr size_t pathAt = VcdePositionBlock::kIndexPath - VcdePositionBlock::kMarker;
  uint8_t* position = frame->workCursor->position;
  int16_t depth;
  std::memcpy(&depth, position + depthAt, sizeof depth);
  depth = depth > 0 ? int16_t(depth - 1) : int16_t(-1);
  std::memcpy(position + depthAt, &depth, sizeof depth);
  if (depth < 0 || depth >= int16_t(VcdePositionBlock::kIndexPathLength))
    return VcdeStatusValue(VcdeStatus::kIndexPathExhausted);
  std::memcpy(page, position + pathAt + 4 * size_t(depth), sizeof *page);
  return 0;
}

// The number of halvings that bring `size` down to 32 or less.
inline uint32_t VcdePageSizeIndex(uint32_t size) {
  uint32_t index = 0;
  for (; size > 32; size >>= 1) ++index;
  return index;
}

// 32 x 2^index for the indexes 0-11 (32 to 65536 bytes); 0 past the table.
inline uint32_t VcdePageSizeOf(uint32_t index) { return index <= 11 ? 32u << index : 0; }
