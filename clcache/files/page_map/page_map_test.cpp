/*
 * Checks the page map's arithmetic, entry decoding and set-up rules. Most tests build a map with
 * mapOf and translate through a PatPagesReader, whose read count shows which numbers are answered
 * without fetching a PAT page. One test renders whole files and compares their PAT entries with
 * the translation's answers.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "clcache/files/format/pat_format.h"
#include "clcache/files/page_map/page_map.h"
#include "clcache/files/page_map/testing/pat_pages_reader.h"
#include "platform/vcde/projector/testing/file_builder.h"

namespace clcache::page_map {
namespace {

using testing::PatPagesReader;

// The kind and version are filled in before PageMapSetUp, which picks the mask and pattern from
// them. The length of 100 pages, the page count of 50 and the largest count of 1000 are what the
// later expectations rest on.
VcdePageMap mapOf(uint16_t version, uint32_t pageSize, uint32_t lastPatIndex) {
  VcdePageMap map;
  map.kind = VcdePageMapKind::kTranslated;
  map.version = version;
  map.entriesPerPatPage = clcache::format::patEntriesPerPage(version, pageSize);
  map.pagesPerPatPage = 2;
  map.patPairCount = 1;
  map.firstPatLocation = 1;
  PageMapSetUp(map, 100, 50, 1000, lastPatIndex);
  return map;
}

TEST(PageMap, EntryAddressAndDecoding) {
  uint8_t image[64] = {};
  // The offsets fit entries of 4, 6 and 8 bytes: 8 + 3 * 4, 20 + 3 * 6 and 16 + 3 * 8.
  EXPECT_EQ(PatEntryAddress(image, 3, 0x600), image + 20);
  EXPECT_EQ(PatEntryAddress(image, 3, 0x900), image + 38);
  EXPECT_EQ(PatEntryAddress(image, 3, 0x950), image + 40);
  // In the old layout the physical page's high byte comes first, then the flag byte, then the low
  // 16 bits in little-endian order.
  const uint8_t old[] = {0x01, 0x80, 0x34, 0x12};
  PatEntry e = PatDecodeEntry(old, 0x600);
  EXPECT_EQ(e.physical, 0x011234u);
  EXPECT_EQ(e.flags, 0x8000);
  EXPECT_EQ(e.units, 1u);
  const uint8_t withUnits[] = {0x78, 0x56, 0x34, 0x12, 0x44, 0x00, 0x03, 0x00};
  e = PatDecodeEntry(withUnits, 0x950);
  EXPECT_EQ(e.physical, 0x12345678u);
  EXPECT_EQ(e.flags, 0x44);
  EXPECT_EQ(e.units, 3u);
  // Below 0x950 the last two bytes are not read as a unit count, so the same bytes answer 1
  // instead of 3.
  EXPECT_EQ(PatDecodeEntry(withUnits, 0x900).units, 1u);
}

TEST(PageMap, PatPageNumbersAndTheLastIndex) {
  for (uint16_t v : {0x600, 0x620, 0x700, 0x800, 0x900, 0x950}) {
    VcdePageMap map = mapOf(v, 4096, 4);
    PatPagesReader reader;
    PatContext context{&reader};
    uint32_t physical = 0, units = 0;
    uint16_t flags = 0;
    const uint32_t pattern = v < 0x700 ? 0x50500000u : 0x50000000u;
    // The PAT page with index 2.
    EXPECT_EQ(PatTranslate(map, pattern + 3, &physical, &flags, &units, context), 0) << v;
    EXPECT_EQ(flags, 0x50);
    // With mapOf's figures this is 2 * 2 + 1 = 5.
    EXPECT_EQ(physical, 2 * map.pagesPerPatPage + map.firstPatLocation);
    EXPECT_EQ(units, 2u);
    // Number 4 is index 3, the last one within a last index of 4.
    EXPECT_EQ(PatTranslate(map, pattern + 4, &physical, &flags, &units, context), 0);
    // Cleared so that the check below proves the output is written even when the status is not 0.
    physical = 0;
    EXPECT_EQ(PatTranslate(map, pattern + 5, &physical, &flags, &units, context), kPatJustPast);
    EXPECT_EQ(physical, 4 * map.pagesPerPatPage + map.firstPatLocation);
    physical = 0;
    EXPECT_EQ(PatTranslate(map, pattern + 6, &physical, &flags, &units, context), kPatBeyond);
    EXPECT_EQ(physical, 5 * map.pagesPerPatPage + map.firstPatLocation);
    EXPECT_EQ(reader.reads, 0);
  }
}

TEST(PageMap, InvalidPages) {
  PatPagesReader reader;
  uint32_t physical, units;
  uint16_t flags;
  VcdePageMap m700 = mapOf(0x700, 4096, 0x20000);
  PatContext c700{&reader};
  // The number matches the 0x700 pattern, and 0x10005 lies within the last index of 0x20000.
  EXPECT_EQ(PatTranslate(m700, 0x50010005, &physical, &flags, &units, c700), 0);
  EXPECT_EQ(flags, 0x50);
  VcdePageMap m620 = mapOf(0x620, 4096, 4);
  PatContext c620{&reader};
  // The 0x620 pattern is 0x50500000, so this number is taken for a data page, and its PAT index
  // reaches into the mask.
  EXPECT_EQ(PatTranslate(m620, 0x50010005, &physical, &flags, &units, c620), 2);
  EXPECT_TRUE(c620.invalidPage);
  PatContext zero{&reader};
  EXPECT_EQ(PatTranslate(m620, 0, &physical, &flags, &units, zero), 2);
  EXPECT_TRUE(zero.invalidPage);
  EXPECT_EQ(reader.reads, 0);
}

TEST(PageMap, DirectMapsAndServerRoutedFilesTranslateAsTheIdentity) {
  PatPagesReader reader;
  uint32_t physical, units;
  uint16_t flags;
  VcdePageMap direct;
  PageMapSetUp(direct, 10, 10, 10, 4);
  EXPECT_EQ(direct.patMask, 0u);
  PatContext context{&reader};
  // A direct map has no PAT pages, so even a number that looks like one comes back unchanged.
  EXPECT_EQ(PatTranslate(direct, 0x50000003, &physical, &flags, &units, context), 0);
  EXPECT_EQ(physical, 0x50000003u);
  VcdePageMap map = mapOf(0x900, 4096, 4);
  // The server-routed mark wins over the map's kind: this map is a translated one.
  PatContext routed{&reader, false, true};
  EXPECT_EQ(PatTranslate(map, 77, &physical, &flags, &units, routed), 0);
  EXPECT_EQ(physical, 77u);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(units, 1u);
  EXPECT_EQ(reader.reads, 0);
}

// Data pages through the PAT pages the projector renders: the entries name each
// logical page's physical page and kind.
TEST(PageMap, TranslatesThroughRenderedPatPages) {
  for (uint8_t versionByte : {uint8_t(0x70), uint8_t(0x90), uint8_t(0x95)}) {
    SCOPED_TRACE(int(versionByte));
    vcde::projector::testing::FileBuilder builder;
    builder.version(versionByte).pageSize(512 * (versionByte == 0x95 ? 2 : 1)).recordLength(8).key(0, {{1, 4, 0x0100, 1, 0}});
    // 200 records of 8 bytes make 1600 bytes, more than one page at either page size.
    for (uint32_t id = 1; id <= 200; ++id) builder.record(id - 1, std::vector<uint8_t>(8, uint8_t(id)));
    auto result = builder.render();
    ASSERT_EQ(result.status, 0) << result.reason;
    const auto& r = result.rendering;
    const uint16_t v = uint16_t(versionByte) << 4;
    PatPagesReader reader;
    for (uint32_t h = 0; h < r.patPages.size(); ++h) reader.pages[clcache::format::patPageNumber(v, h)] = r.patPages[h];
    VcdePageMap map = mapOf(v, r.pageSize, uint32_t(r.patPages.size()));
    PatContext context{&reader};
    // Starts at 1 because logical page 0 is an invalid page.
    for (uint32_t page = 1; page < r.pages.size(); ++page) {
      uint32_t physical = 0, units = 0;
      uint16_t flags = 0;
      ASSERT_EQ(PatTranslate(map, page, &physical, &flags, &units, context), 0) << page;
      EXPECT_EQ(physical, page);
      // The old entry's kind byte reads bit 7 as 0x8000 (index pages 0x80 + n).
      const uint16_t k = r.kinds[page];
      EXPECT_EQ(flags, v >= 0x800 ? k : (k & 0x80) ? uint16_t(0x8000 | (k & 0x7F)) : k) << page;
      EXPECT_EQ(units, 1u);
    }
  }
}

TEST(PageMap, SecondSetUpKeepsTheRoutersFigures) {
  VcdePageMap map = mapOf(0x700, 4096, 4);
  EXPECT_EQ(map.pageCount, 50u);
  EXPECT_EQ(map.highestEndPage, 99u);
  PatSetLastIndex(map, 9);
  map.pageCount = 70;
  PageMapSetUp(map, 200, 55, 2000, 5);
  // The second set-up returns before its first assignment, so neither 55 nor the last index 5
  // arrives.
  EXPECT_EQ(map.pageCount, 70u);
  EXPECT_EQ(map.lastPatIndex, 9u);
  // While the page count reads 0, every load sets the map up again.
  VcdePageMap empty;
  empty.kind = VcdePageMapKind::kTranslated;
  empty.version = 0x700;
  PageMapSetUp(empty, 10, 0, 100, 3);
  PageMapSetUp(empty, 10, 0, 100, 6);
  EXPECT_EQ(empty.lastPatIndex, 6u);
}

TEST(PageMap, FirstHalfAndDescriptorBuckets) {
  VcdePageMap map = mapOf(0x700, 512, 4);  // 128 entries per PAT page
  // The last page, 513, has index 4, so the first half ends with index 2.
  EXPECT_EQ(PatInFirstHalf(map, 1, 128 * 4 + 1), 1);
  EXPECT_EQ(PatInFirstHalf(map, 128 * 2 + 1, 128 * 4 + 1), 1);
  EXPECT_EQ(PatInFirstHalf(map, 128 * 3 + 1, 128 * 4 + 1), 0);
  // 5 + 3 * 256 = 773.
  EXPECT_EQ(PatDescriptorBucket(3, 5), 773u);
  // Only the low 24 bits of the PAT number count.
  EXPECT_EQ(PatDescriptorBucket(0, 0x1000005), 5u);
  EXPECT_LT(PatDescriptorBucket(0xFFFFFFFF, 0xFFFFFF), kDescriptorBuckets);
}

}  // namespace
}  // namespace clcache::page_map
