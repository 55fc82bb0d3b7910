/*
 * Finds the physical page behind a logical page number, by arithmetic for PAT pages and by reading
 * a PAT entry for data pages. PageMapSetUp derives the mask and pattern that tell the two apart,
 * so the map's kind and version must be set before it runs. PatTranslate answers for one page and
 * PatWalk for a run of entries; both get PAT images through the context's reader and decode them
 * with PatDecodeEntry.
 */
#include "clcache/files/page_map/page_map.h"

#include "clcache/files/format/pat_format.h"
#include "clcache/request/status.h"

namespace clcache::page_map {
namespace {

using namespace clcache::format;

constexpr int32_t kInvalidPage = VcdeStatusValue(VcdeStatus::kPageRead);
constexpr int32_t kWalkOfDirectMap = 41;

bool translated(const VcdePageMap& map) { return map.kind != VcdePageMapKind::kDirect; }

}  // namespace

int32_t PageMapSetUp(VcdePageMap& map, uint32_t fileLengthPages, uint32_t pageCount, uint32_t largest,
                     uint32_t lastPatIndex) {
  if (map.pageCount != 0) return 0;
  map.pageCount = pageCount;
  if (translated(map)) {
    map.lastPatIndex = lastPatIndex;
    map.patMask = patPageMask(map.version);
    // One below the number of the PAT page with index 0, so that joining the pattern with index +
    // 1 gives a PAT page's number: 0x50000000 | 3 has index 2.
    map.patPattern = patPageNumber(map.version, 0) - 1;
  } else {
    map.patMask = map.patPattern = 0;
  }
  map.largestPageCount = largest;
  map.highestEndPage = fileLengthPages - 1;
  return 0;
}

const uint8_t* PatEntryAddress(const uint8_t* image, uint32_t slot, uint16_t version) {
  return image + patEntriesStart(version) + patEntryBytes(version) * slot;
}

PatEntry PatDecodeEntry(const uint8_t* e, uint16_t version) {
  if (!newLayout(version)) {
    // Bit 7 of the old entry's flag byte moves up to bit 15: 0x83 becomes 0x8003.
    const uint16_t flags = e[1] & 0x80 ? uint16_t(0x8000 | (e[1] & 0x7F)) : e[1];
    return {uint32_t(e[0]) << 16 | uint32_t(e[3]) << 8 | e[2], flags, 1};
  }
  return {getU32(e), getU16(e + 4), version >= kFormat950 ? getU16(e + 6) : 1u};
}

int32_t PatTranslate(const VcdePageMap& map, uint32_t d, uint32_t* physical, uint16_t* flags, uint32_t* units,
                     PatContext& context) {
  if (context.serverRouted || !translated(map)) {
    *physical = d;
    *flags = 0;
    *units = 1;
    return 0;
  }
  if ((d & map.patMask) == map.patPattern) {
    // n is index + 1. With 2 pages per PAT page and the first PAT page at 1, n = 3 gives physical
    // page 5.
    const uint32_t n = d & ~map.patMask;
    *flags = 0x50;
    *physical = (n - 1) * map.pagesPerPatPage + map.firstPatLocation;
    *units = 2 * map.patPairCount;
    // Widened to 64 bits so that adding 1 to the largest index can't wrap to 0.
    if (uint64_t(n) > uint64_t(map.lastPatIndex) + 1) return kPatBeyond;
    if (uint64_t(n) == uint64_t(map.lastPatIndex) + 1) return kPatJustPast;
    return 0;
  }
  if (d == 0 || map.entriesPerPatPage == 0) {
    context.invalidPage = true;
    return kInvalidPage;
  }
  // Logical pages count from 1: with 128 entries, page 128 is slot 127 of index 0 and page 129 is
  // slot 0 of index 1.
  const uint32_t h = (d - 1) / map.entriesPerPatPage;
  const uint32_t slot = (d - 1) % map.entriesPerPatPage;
  // An index that reaches into the mask has no PAT page number.
  if (((h + 1) & map.patMask) != 0) {
    context.invalidPage = true;
    return kInvalidPage;
  }
  const uint8_t* image = nullptr;
  if (int32_t rc = context.reader->readPatPage(map.patPattern | (h + 1), &image)) return rc;
  const PatEntry e = PatDecodeEntry(PatEntryAddress(image, slot, map.version), map.version);
  *physical = e.physical;
  *flags = e.flags;
  *units = e.units;
  return 0;
}

int PatInFirstHalf(const VcdePageMap& map, uint32_t page, uint32_t lastPage) {
  if (map.entriesPerPatPage == 0 || page == 0 || lastPage == 0) return 0;
  const uint32_t index = (page - 1) / map.entriesPerPatPage;
  const uint32_t last = (lastPage - 1) / map.entriesPerPatPage;
  // With a last index of 4, indexes 0 to 2 count as the first half.
  return index <= last / 2 ? 1 : 0;
}

void PatSetLastIndex(VcdePageMap& map, uint32_t lastPatIndex) { map.lastPatIndex = lastPatIndex; }

int32_t PatWalk(const VcdePageMap& map, bool backward, uint32_t start, PatVisitor visitor, void* data,
                PatContext& context) {
  if (!translated(map)) return kWalkOfDirectMap;
  const uint32_t entries = map.entriesPerPatPage;
  if (entries == 0 || start == 0 || map.lastPatIndex == 0) return 0;
  const int64_t last = int64_t(map.lastPatIndex) - 1;
  // Signed, so that a backward walk can step down to -1 and end its loop.
  int64_t h = (start - 1) / entries;
  int64_t slot = (start - 1) % entries;
  if (h > last) {
    if (!backward) return 0;
    h = last;  // a backward walk from past the end starts at the last entry
    slot = entries - 1;
  }
  uint32_t logical = uint32_t(h * entries + slot + 1);
  for (; h >= 0 && h <= last; h += backward ? -1 : 1) {
    const uint8_t* image = nullptr;
    if (int32_t rc = context.reader->readPatPage(map.patPattern | uint32_t(h + 1), &image)) return rc;
    for (; slot >= 0 && slot < int64_t(entries); slot += backward ? -1 : 1) {
      const PatEntry e = PatDecodeEntry(PatEntryAddress(image, uint32_t(slot), map.version), map.version);
      // A stop by the visitor answers 0, the same as a finished walk.
      if (visitor(data, logical, e.physical, e.flags) == 0) return 0;
      logical += backward ? -1 : 1;
    }
    slot = backward ? int64_t(entries) - 1 : 0;
  }
  return 0;
}

}  // namespace clcache::page_map
