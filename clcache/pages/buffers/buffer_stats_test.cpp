/*
 * Feeds countPass chosen figures and checks which words of the GetBufferStatistics block carry
 * them, first without a level-1 cache and then against a live cache from the page driver. Direct
 * checks of longScans cover the edges of the long-scan rule.
 */
#include "clcache/pages/buffers/buffer_stats.h"

#include <gtest/gtest.h>

#include "clcache/pages/testing/page_driver.h"

namespace {

TEST(BufferStatistics, WithoutALevel1CacheOnlyTheBufferManagersWordsShow) {
  VcdeBufferStats stats;
  // This figure does not fit in 32 bits, so both halves of a counter are tested: the sum with the
  // next pass is 0x100000005, read back as 5 and 1.
  stats.countPass(0x100000002ull, 7, 1000);
  // The most released, 9, comes from this pass and the most scanned from the first, so the maxima
  // are kept separately.
  stats.countPass(3, 9, 1000);
  stats.aggressivePasses = 4;
  stats.longestRunBeforeLevel2 = 11;
  stats.growths = 2;
  uint32_t words[kBufferStatisticsWords];
  // With a nonzero filler, a word left unwritten fails the zero checks.
  std::fill(std::begin(words), std::end(words), 0xEEEEEEEEu);
  GetBufferStatistics(stats, nullptr, words);
  for (uint32_t i : {0u, 15u, 36u, 37u, 41u, 44u}) EXPECT_EQ(words[i], 0u) << i;
  EXPECT_EQ(words[16], 2u);                   // passes
  EXPECT_EQ(words[18], 5u);                   // scanned, low word first
  EXPECT_EQ(words[19], 1u);
  EXPECT_EQ(words[20], 16u);                  // released
  EXPECT_EQ(words[22], 2u);                   // most scanned in one pass
  EXPECT_EQ(words[23], 1u);
  EXPECT_EQ(words[24], 9u);                   // most released
  EXPECT_EQ(words[30], 1u);                   // only the first scanned over half the list
  EXPECT_EQ(words[32], 4u);
  EXPECT_EQ(words[42], 11u);
  EXPECT_EQ(words[45], 2u);

  stats.reset();
  GetBufferStatistics(stats, nullptr, words);
  for (uint32_t word : words) EXPECT_EQ(word, 0u);
}

TEST(BufferStatistics, ShortListsNeverCountAsLongScans) {
  VcdeBufferStats stats;
  // The whole list is scanned, but 499 is below the minimum length of 500.
  stats.countPass(499, 0, 499);
  stats.countPass(250, 0, 500);  // exactly half
  EXPECT_EQ(stats.longScans.load(), 0u);
  stats.countPass(251, 0, 500);
  EXPECT_EQ(stats.longScans.load(), 1u);
}

TEST(BufferStatistics, TheLevel1CountersLeadTheBlock) {
  PageDriver driver(512);
  auto file = MakeCachedFile(1, 512);
  std::vector<uint8_t> image(512, 1);
  Lch* page = driver.addPage(file.get(), 1, image);
  CL1Cache& cache = driver.level1();
  uint32_t words[kBufferStatisticsWords];
  GetBufferStatistics(VcdeBufferStats{}, &cache, words);
  EXPECT_EQ(words[0] | uint64_t(words[1]) << 32, cache.GetAccountedBytes());
  EXPECT_EQ(words[10] | uint64_t(words[11]) << 32, cache.GetAllocRequests());
  EXPECT_EQ(words[36], 1u);
  EXPECT_EQ(words[38], cache.GetListPeak());
  EXPECT_EQ(words[40], 1u);
  driver.dropPage(page);
}

}  // namespace
