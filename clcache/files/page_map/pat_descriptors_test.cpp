// Walks over PAT pages, the free-page descriptors of kind-2 maps with their extent
// bins and the hash they share, the map pool, and the headers freed at engine stop.
#include "clcache/files/page_map/pat_descriptors.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "clcache/files/format/pat_format.h"
#include "clcache/files/format/pointer_codecs.h"
#include "clcache/files/page_map/tracked_headers.h"
#include "clcache/files/page_map/testing/pat_pages_reader.h"
#include "clcache/support/messages/memory_tags.h"

namespace clcache::page_map {
namespace {

using clcache::format::putU32;

constexpr uint16_t kVersion = 0x950;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kBitmapBytes = 64;  // 512 pages per PAT page

using testing::PatPagesReader;

// Starts a fresh pool, hash and set of memory tags for each test, so that counts and buckets begin
// empty. A test frees its maps itself, before TearDown stops the page maps.
class PatDescriptorsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PageMapsStart(maps_, &tags_), 0); }
  void TearDown() override { PageMapsStop(maps_); }

  // The default largest count is high enough that no run in these tests is cut; a test of the cut
  // passes its own.
  VcdePageMap* newMap(uint32_t handle, uint32_t largest = 1u << 20) {
    VcdePageMap* map = PageMapAlloc(maps_);
    EXPECT_NE(map, nullptr);
    map->kind = VcdePageMapKind::kDescribed;
    map->version = kVersion;
    map->fileHandle = handle;
    map->entriesPerPatPage = clcache::format::patEntriesPerPage(kVersion, kPageSize);
    map->pagesPerPatPage = 512;
    map->patPairCount = 1;
    map->firstPatLocation = 1;
    map->bitmapLength = kBitmapBytes;
    // The map comes from the pool with a page count of 0, which lets the set-up fill it. The
    // length of 4000 pages keeps runs of the low PAT pages away from the file's end and so out of
    // bin 0.
    PageMapSetUp(*map, 4000, 4000, largest, 4);
    return map;
  }

  // A PAT page whose bitmap holds `words`.
  std::vector<uint8_t> patPage(std::vector<uint32_t> words) {
    std::vector<uint8_t> page(clcache::format::patPageBytes(kVersion, kPageSize));
    // The place where PatDescribe looks for the bitmap: 32 bytes, then the entries of 8 bytes
    // each. Words not given stay 0, which means no free pages.
    const uint32_t at = 32 + clcache::format::patEntriesPerPage(kVersion, kPageSize) * 8;
    for (size_t w = 0; w < words.size(); ++w) putU32(page.data() + at + 4 * w, words[w]);
    return page;
  }

  // Lists a bin in its chain order, so the comparisons check order as well as content.
  static std::vector<std::pair<uint32_t, uint32_t>> extentsIn(const VcdePageMap& map, int bin) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const VcdeFreeExtent* e = map.bins[bin]; e; e = e->nextInBin) out.push_back({e->firstPage, e->length});
    return out;
  }

  VcdeMemoryTags tags_;
  VcdePageMaps maps_;
};

TEST_F(PatDescriptorsTest, AFullWordThenAnEmptyOneIsOneExtentOf32Pages) {
  VcdePageMap* map = newMap(1);
  // Number 0x50000001 has index 0, so the bitmap's first bit stands for page 1, the first PAT
  // location.
  ASSERT_EQ(PatDescribe(maps_, *map, 0x50000001, patPage({0xFFFFFFFF, 0}).data()), 0);
  using Extents = std::vector<std::pair<uint32_t, uint32_t>>;
  // 32 is the longest run with a length bin of its own; 33 pages would go to bin 33.
  EXPECT_EQ(extentsIn(*map, 32), (Extents{{1, 32}}));
  EXPECT_EQ(map->extentCount, 1u);
  EXPECT_EQ(map->freePages, 32u);
  ASSERT_NE(map->descriptors, nullptr);
  EXPECT_EQ(map->descriptors->firstPage, 1u);
  // The end is exclusive: 1 + 512.
  EXPECT_EQ(map->descriptors->endPage, 513u);
  EXPECT_EQ(map->descriptors->freePages, 32u);
  PageMapFree(maps_, &map);
  EXPECT_EQ(map, nullptr);
}

TEST_F(PatDescriptorsTest, RunsGoToTheBinsOfTheirLengths) {
  // PAT page 2 (first page 513): bits 0-2 free (3 pages), bits 8-47 free (40 pages);
  // the last word's top bit reaches the end of the PAT page's range.
  std::vector<uint32_t> words(kBitmapBytes / 4, 0);
  // Bits 8 to 31 here and bits 0 to 15 of the next word join into one run of 24 + 16 = 40 pages,
  // from page 513 + 8 = 521.
  words[0] = 0x00000007 | 0xFFFFFF00;
  words[1] = 0x0000FFFF;
  // Bit 511 is page 513 + 511 = 1024.
  words.back() = 0x80000000;
  VcdePageMap* map = newMap(2);
  // The scan takes the file's length as 1025, so the run at page 1024 ends exactly there and lands
  // in bin 0 instead of bin 1.
  map->highestEndPage = 1024;  // the file ends with PAT page 2's range
  ASSERT_EQ(PatDescribe(maps_, *map, 2, patPage(words).data()), 0);
  using Extents = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(extentsIn(*map, 3), (Extents{{513, 3}}));
  EXPECT_EQ(extentsIn(*map, 33), (Extents{{521, 40}}));
  EXPECT_EQ(extentsIn(*map, 0), (Extents{{1024, 1}}));
  // 3 + 40 + 1.
  EXPECT_EQ(map->freePages, 44u);
  // Raised to the descriptor's end, 513 + 512.
  EXPECT_EQ(map->highestEndPage, 1025u);
  PageMapFree(maps_, &map);
}

TEST_F(PatDescriptorsTest, ExtentsStopAtTheLargestPageCount) {
  VcdePageMap* map = newMap(3, 20);
  // The second word starts at page 33, beyond the largest count of 20, so its run leaves no extent
  // at all.
  ASSERT_EQ(PatDescribe(maps_, *map, 1, patPage({0x000F000F, 0xFFFFFFFF}).data()), 0);
  // Pages 1-4 whole, 17-20 cut to 17-19, the second word past the largest count.
  using Extents = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(extentsIn(*map, 4), (Extents{{1, 4}}));
  EXPECT_EQ(extentsIn(*map, 3), (Extents{{17, 3}}));
  EXPECT_EQ(map->extentCount, 2u);
  PageMapFree(maps_, &map);
}

TEST_F(PatDescriptorsTest, ADescriptorIsBuiltOncePerGenerationAndShared) {
  VcdePageMap* map = newMap(3);
  const std::vector<uint8_t> page = patPage({0xFF});
  ASSERT_EQ(PatDescribe(maps_, *map, 5, page.data()), 0);
  VcdePatDescriptor* first = map->cachedDescriptor;
  // Answered by the map's cache, without a look into the hash.
  ASSERT_EQ(PatDescribe(maps_, *map, 5, page.data()), 0);
  EXPECT_EQ(map->cachedDescriptor, first);
  EXPECT_EQ(tags_.count(maps_.descriptorTag), 1u);
  EXPECT_EQ(maps_.buckets[773], first);  // (PAT 5, handle 3)

  // Another PAT page moves the cache; coming back finds the first through the hash.
  ASSERT_EQ(PatDescribe(maps_, *map, 6, page.data()), 0);
  ASSERT_EQ(PatDescribe(maps_, *map, 5, page.data()), 0);
  // The same pointer and a count of 2 show that the return to PAT page 5 built nothing.
  EXPECT_EQ(map->cachedDescriptor, first);
  EXPECT_EQ(tags_.count(maps_.descriptorTag), 2u);
  // The list stays sorted by first page.
  EXPECT_EQ(map->descriptors, first);
  EXPECT_EQ(map->descriptors->next->patNumber, 6u);

  // A new generation of the file builds anew.
  map->generation = 1;
  // The cache check ignores the generation, so without this the old descriptor would be answered.
  map->cachedDescriptor = nullptr;
  ASSERT_EQ(PatDescribe(maps_, *map, 5, page.data()), 0);
  // Both descriptors share bucket 773 and differ only in their generation.
  EXPECT_NE(map->cachedDescriptor, first);
  EXPECT_EQ(tags_.count(maps_.descriptorTag), 3u);

  // Only kind-2 maps have descriptors.
  VcdePageMap* plain = newMap(4);
  plain->kind = VcdePageMapKind::kTranslated;
  ASSERT_EQ(PatDescribe(maps_, *plain, 5, page.data()), 0);
  EXPECT_EQ(plain->descriptors, nullptr);

  // The map still holds descriptors of both generations; freeing it must unhash and delete all
  // three.
  PageMapFree(maps_, &map);
  PageMapFree(maps_, &plain);
  EXPECT_EQ(tags_.count(maps_.descriptorTag), 0u);
  EXPECT_EQ(tags_.count(maps_.extentTag), 0u);
  EXPECT_EQ(tags_.count(maps_.mapTag), 0u);
  EXPECT_EQ(maps_.buckets[773], nullptr);
}

TEST_F(PatDescriptorsTest, WalksEntriesForwardAndBackward) {
  VcdePageMap* map = newMap(1);
  // The walk takes this as the number of PAT pages, so it covers indexes 0 and 1.
  map->lastPatIndex = 2;
  const uint32_t entries = map->entriesPerPatPage;
  PatPagesReader reader;
  for (uint32_t h = 0; h < 2; ++h) {
    std::vector<uint8_t> page(clcache::format::patPageBytes(kVersion, kPageSize));
    for (uint32_t slot = 0; slot < entries; ++slot) {
      // Logical page n is given physical page 10000 + n - 1, so a walk that pairs pages wrongly
      // shows up in the expected values.
      clcache::format::putPatEntry(page.data() + (PatEntryAddress(page.data(), slot, kVersion) - page.data()), kVersion,
                                   10000 + h * entries + slot, 0x44, 1);
    }
    reader.pages[clcache::format::patPageNumber(kVersion, h)] = page;
  }
  struct Seen {
    std::vector<std::pair<uint32_t, uint32_t>> pages;
    size_t limit;
  };
  auto visit = [](void* data, uint32_t logical, uint32_t physical, uint16_t flags) {
    auto* seen = static_cast<Seen*>(data);
    EXPECT_EQ(flags, 0x44);
    seen->pages.push_back({logical, physical});
    // Answers 0 once the limit is reached, which ends the walk after that entry.
    return seen->pages.size() < seen->limit ? 1 : 0;
  };
  PatContext context{&reader};
  Seen forward{{}, 1000000};
  EXPECT_EQ(PatWalk(*map, false, entries - 1, visit, &forward, context), 0);
  // The last two entries of the first PAT page and all of the second.
  ASSERT_EQ(forward.pages.size(), entries + 2);
  EXPECT_EQ(forward.pages.front(), (std::pair<uint32_t, uint32_t>{entries - 1, 10000 + entries - 2}));
  EXPECT_EQ(forward.pages.back(), (std::pair<uint32_t, uint32_t>{2 * entries, 10000 + 2 * entries - 1}));

  Seen backward{{}, 3};
  // Starts at slot 0 of the second PAT page, so the second step has to cross back to the first.
  // The stop at the limit still answers 0.
  EXPECT_EQ(PatWalk(*map, true, entries + 1, visit, &backward, context), 0);
  using Pages = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(backward.pages, (Pages{{entries + 1, 10000 + entries}, {entries, 10000 + entries - 1},
                                   {entries - 1, 10000 + entries - 2}}));

  // A missing PAT page answers the read's status; a direct map 41.
  reader.pages.erase(clcache::format::patPageNumber(kVersion, 1));
  Seen more{{}, 1000000};
  EXPECT_EQ(PatWalk(*map, false, 1, visit, &more, context), 2);
  // The entries of the first PAT page are visited before the failed read of the second ends the
  // walk.
  EXPECT_EQ(more.pages.size(), entries);
  map->kind = VcdePageMapKind::kDirect;
  // The kind is checked before the reader is asked for a page.
  EXPECT_EQ(PatWalk(*map, false, 1, visit, &more, context), 41);
  PageMapFree(maps_, &map);
}

TEST(PageMapsStartTest, RegistersItsCategories) {
  VcdeMemoryTags tags;
  VcdePageMaps maps;
  ASSERT_EQ(PageMapsStart(maps, &tags), 0);
  EXPECT_NE(maps.pool, nullptr);
  EXPECT_EQ(maps.buckets.size(), kDescriptorBuckets);
  // Registering a name again is expected to give the tag that PageMapsStart stored.
  EXPECT_EQ(tags.registerTag("PageMap"), maps.mapTag);
  EXPECT_EQ(tags.registerTag("Free Extent"), maps.extentTag);
  EXPECT_EQ(tags.registerTag("PAT Descr"), maps.descriptorTag);
  VcdePageMap* map = PageMapAlloc(maps);
  ASSERT_NE(map, nullptr);
  // One map is accounted at the fixed block size, not at the size of VcdePageMap.
  EXPECT_EQ(tags.total(maps.mapTag), kPageMapBlockBytes);
  PageMapFree(maps, &map);
  PageMapsStop(maps);
  EXPECT_EQ(maps.pool, nullptr);
  // The stop leaves the pool null, and an allocation then answers null instead of a block.
  EXPECT_EQ(PageMapAlloc(maps), nullptr);
}

TEST(FreeTrackedHeadersTest, FreesBothListsAndClearsTheFigures) {
  // Stands in for the two header lists: a header is an int on the heap, taken from the back of its
  // list, and null marks the list's end.
  struct Lists : TrackedHeaderLists {
    std::vector<int> pageHeaders{1, 2, 3}, bufferHeaders{4, 5};
    std::vector<int> freed;
    bool cleared = false;
    void* take(std::vector<int>& list) {
      if (list.empty()) return nullptr;
      int* header = new int(list.back());
      list.pop_back();
      return header;
    }
    void* takePageHeader() override { return take(pageHeaders); }
    void* takeBufferHeader() override { return take(bufferHeaders); }
    void freePageHeader(void* h) override { give(h); }
    // Recorded as a negative value, so that the freed list tells buffer headers from page headers.
    void freeBufferHeader(void* h) override { give(-*static_cast<int*>(h), h); }
    void give(void* h) { give(*static_cast<int*>(h), h); }
    void give(int value, void* h) {
      freed.push_back(value);
      delete static_cast<int*>(h);
    }
    void clearFigures() override { cleared = true; }
  } lists;
  EXPECT_EQ(FreeTrackedHeaders(lists), 5u);
  // Page headers go first, then buffer headers, each list from its back.
  EXPECT_EQ(lists.freed, (std::vector<int>{3, 2, 1, -5, -4}));
  EXPECT_TRUE(lists.cleared);
  // Both lists are empty by now, so a second call finds nothing to free.
  EXPECT_EQ(FreeTrackedHeaders(lists), 0u);
}

}  // namespace
}  // namespace clcache::page_map
