/*
 * Checks the buddy pool through its public calls: size classes, splitting, the reserve for forced
 * requests, merging, refused returns and growth. Most tests start from one 512 KB segment, which
 * is eight free top-class blocks, and compare free counts per class after each step. The last one
 * runs a long seeded sequence against a reference model and expects the same addresses from both.
 */
#include "clcache/pages/l1/buddy_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "clcache/pages/testing/buddy_model.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"

namespace {

constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1024 * KB;

TEST(BuddySizeClass, IsTheSmallestClassThatHoldsTheSize) {
  struct Case {
    uint32_t size, k;
  };
  // Both sides of a boundary are here: 32 fits class 0 while 33 needs class 1, and 1025 is one
  // byte too many for class 5. Size 0 still gets the smallest block.
  for (Case c : std::vector<Case>{{4096, 7}, {1000, 5}, {32, 0}, {33, 1}, {65536, 11}, {1025, 6}, {1, 0}, {0, 0}})
    EXPECT_EQ(BuddyPool::sizeClassOf(c.size), c.k) << c.size;
}

class BuddyPoolTest : public ::testing::Test {
 protected:
  // Free counts of classes from to to, both included, lowest class first.
  std::vector<uint32_t> counts(uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t k = from; k <= to; ++k) out.push_back(pool_.freeCount(k));
    return out;
  }

  PageMessages messages_;
  // Declared before the pool, because the pool's destructor still releases its segments through
  // it.
  RefusingSegments segments_;
  BuddyPool pool_{segments_, 256, nullptr, 0};
};

TEST_F(BuddyPoolTest, SplitsFromTheTopKeepingTwoBlocksPerClassForForcedRequests) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  ASSERT_EQ(pool_.freeCount(11), 8u);
  using Counts = std::vector<uint32_t>;
  // All the smaller lists are empty, so a 64 KB block is split and leaves one upper half in each
  // of classes 7 to 10.
  ASSERT_NE(pool_.take(7, false), nullptr);
  EXPECT_EQ(counts(7, 11), (Counts{1, 1, 1, 1, 7}));
  // One free block per class is within the reserve, so classes 7 to 10 are passed over and a
  // second top block is split.
  ASSERT_NE(pool_.take(7, false), nullptr);
  EXPECT_EQ(counts(7, 11), (Counts{2, 2, 2, 2, 6}));
  // Two per class are still reserved, hence a third split.
  ASSERT_NE(pool_.take(7, false), nullptr);
  EXPECT_EQ(counts(7, 11), (Counts{3, 3, 3, 3, 5}));
  ASSERT_NE(pool_.take(7, false), nullptr);  // three left: served exactly
  EXPECT_EQ(counts(7, 11), (Counts{2, 3, 3, 3, 5}));
  EXPECT_EQ(pool_.allocRequests(), 4u);
  EXPECT_EQ(pool_.allocSplit(), 3u);
  EXPECT_EQ(pool_.allocExact(), 1u);
  // Four blocks of 4096 bytes; the split-off halves do not count as handed out.
  EXPECT_EQ(pool_.handedOutBytes(), 16384u);
}

TEST_F(BuddyPoolTest, TheLastTwoTopBlocksGoOnlyToForcedRequests) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  // Eight blocks less the two kept back leaves six for unforced requests.
  for (int i = 0; i < 6; ++i) ASSERT_NE(pool_.take(11, false), nullptr) << i;
  EXPECT_EQ(pool_.take(11, false), nullptr);
  EXPECT_NE(pool_.take(11, true), nullptr);
  EXPECT_NE(pool_.take(11, true), nullptr);
  EXPECT_EQ(pool_.take(11, true), nullptr);
  // Above the top class even a forced request gets null.
  EXPECT_EQ(pool_.take(12, true), nullptr);
}

TEST_F(BuddyPoolTest, FreeingBothHalvesOfASplitTopBlockMergesThemBack) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  void* a = pool_.take(10, true);
  // The first take left its upper half as the only free block of class 10, and force lets this one
  // have it, so b lies 32 KB above a.
  void* b = pool_.take(10, true);
  ASSERT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 32768);
  EXPECT_EQ(pool_.freeCount(11), 7u);
  // Nothing merges yet, since a is still taken; returning a then rebuilds the 64 KB block.
  EXPECT_TRUE(pool_.give(10, b));
  EXPECT_TRUE(pool_.give(10, a));
  EXPECT_EQ(pool_.freeCount(10), 0u);
  EXPECT_EQ(pool_.freeCount(11), 8u);
  EXPECT_EQ(pool_.handedOutBytes(), 0u);
}

TEST_F(BuddyPoolTest, PageBytesThatLookLikeAFreeMarkAreNoDoubleFree) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  auto* page = static_cast<uint8_t*>(pool_.take(7, true));
  std::memset(page, 0xFF, 4096);  // all ones, the old in-block "free" state word
  EXPECT_TRUE(pool_.give(7, page));
  EXPECT_EQ(pool_.freeCount(11), 8u);  // merged back whole
  void* again = nullptr;
  // The merged block went to the tail of its list, so up to eight takes are needed before it comes
  // round again.
  for (int i = 0; i < 8 && again != page; ++i) again = pool_.take(11, true);
  EXPECT_EQ(again, page);
}

TEST_F(BuddyPoolTest, ADoubleFreeIsRefusedAndChangesNoList) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  void* a = pool_.take(7, true);
  // This is the buddy of a, so returning a cannot merge and the lists stay easy to compare.
  void* b = pool_.take(7, true);
  ASSERT_TRUE(pool_.give(7, a));
  std::vector<uint32_t> before = counts(0, 11);
  EXPECT_FALSE(pool_.give(7, a));           // free already
  EXPECT_FALSE(pool_.give(6, b));           // not of that class
  EXPECT_FALSE(pool_.give(7, static_cast<char*>(b) + 32));  // inside a block
  EXPECT_EQ(counts(0, 11), before);
  // Only b is still out.
  EXPECT_EQ(pool_.handedOutBytes(), 4096u);
}

TEST_F(BuddyPoolTest, GrowsInSegmentsOf512KbTo16Mb) {
  struct Case {
    uint64_t first, more;
    std::vector<size_t> segments;
  };
  // Each case gives the starting size, the growth and the expected segments. 20 MB is cut at the
  // 16 MB maximum, 100 KB is raised to the 512 KB minimum, and 600 KB is rounded up to ten 64 KB
  // units.
  for (const Case& c : std::vector<Case>{{0, 20 * MB, {16 * MB, 4 * MB}}, {0, 100 * KB, {512 * KB}},
                                         {512 * KB, 100 * KB, {512 * KB, 512 * KB}},
                                         {0, 600 * KB, {640 * KB}}}) {  // whole units
    BuddyPool pool(segments_, 256, nullptr, 0);
    if (c.first) {
      ASSERT_EQ(pool.setSize(c.first), 0);
    }
    ASSERT_EQ(pool.setSize(pool.totalBytes() + c.more), 0);
    std::vector<size_t> sizes;
    for (uint32_t i = 0; i < pool.segmentCount(); ++i) sizes.push_back(pool.segmentSize(i));
    EXPECT_EQ(sizes, c.segments);
    EXPECT_EQ(pool.freeCount(11) * BuddyPool::kUnit, pool.totalBytes());
  }
}

TEST_F(BuddyPoolTest, NeverShrinksAndZeroGivesEverythingBack) {
  ASSERT_EQ(pool_.setSize(2 * MB), 0);
  // A target below the current total succeeds without changing anything.
  EXPECT_EQ(pool_.setSize(1 * MB), 0);
  EXPECT_EQ(pool_.totalBytes(), 2 * MB);
  EXPECT_EQ(pool_.setSize(0), 0);
  EXPECT_EQ(pool_.totalBytes(), 0u);
  EXPECT_EQ(pool_.segmentCount(), 0u);
  EXPECT_EQ(segments_.workingSet.raised(), 0u);
}

TEST_F(BuddyPoolTest, ARefusedSegmentLogsAndKeepsTheSegmentsTaken) {
  ASSERT_EQ(pool_.setSize(512 * KB), 0);
  void* live = pool_.take(11, true);
  std::memset(live, 0x5A, 65536);
  segments_.allowed = 1;  // 16 MB, then the 4 MB segment is refused
  EXPECT_EQ(pool_.setSize(pool_.totalBytes() + 20 * MB), 100);
  EXPECT_EQ(messages_.count("M2015"), 1);
  // The first 512 KB segment and the 16 MB one that was granted.
  EXPECT_EQ(pool_.segmentCount(), 2u);
  // Growth must not move or overwrite blocks already handed out.
  EXPECT_EQ(static_cast<uint8_t*>(live)[65535], 0x5A);
  EXPECT_TRUE(pool_.give(11, live));
}

TEST_F(BuddyPoolTest, AFullSegmentTableStopsGrowth) {
  BuddyPool small(segments_, 2, nullptr, 0);
  EXPECT_EQ(small.setSize(40 * MB), 0);  // the slots run out at 32 MB: stops, still 0
  EXPECT_EQ(small.segmentCount(), 2u);
  // With the table full on entry the answer is 100, unlike the call above, which filled it on the
  // way.
  EXPECT_EQ(small.setSize(48 * MB), 100);
}

// Seeded alloc/free steps against the model: the same blocks, the same lists, no
// overlap; everything freed leaves only top-class blocks.
TEST_F(BuddyPoolTest, FollowsTheReferenceModel) {
  BuddyModel model;
  ASSERT_EQ(pool_.setSize(2 * MB), 0);
  model.follow(pool_);
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(81);
  std::vector<std::pair<void*, uint32_t>> held;
  for (int step = 0; step < 100000; ++step) {
    uint32_t roll = random() % 100;
    // About 55 steps in 100 allocate, 43 free and one may grow the pool, so the number of held
    // blocks tends to rise until requests fail.
    if (roll < 55 || held.empty()) {
      uint32_t k = random() % 12;
      bool force = random() % 4 == 0;
      void* got = pool_.take(k, force);
      ASSERT_EQ(got, model.take(k, force)) << step;
      if (got) {
        ASSERT_TRUE(model.alone(got)) << step;
        held.emplace_back(got, k);
      }
    } else if (roll < 98) {
      size_t at = random() % held.size();
      ASSERT_TRUE(pool_.give(held[at].second, held[at].first)) << step;
      ASSERT_TRUE(model.give(held[at].second, held[at].first));
      // The last entry fills the gap; the order of held blocks does not matter.
      held[at] = held.back();
      held.pop_back();
    } else if (roll < 99 && pool_.segmentCount() < 12) {
      ASSERT_EQ(pool_.setSize(pool_.totalBytes() + 100 * KB), 0);
      model.follow(pool_);
    }
    if (step % 997 != 0) continue;
    for (uint32_t k = 0; k < 12; ++k) ASSERT_EQ(pool_.freeCount(k), model.freeCount(k)) << step << " " << k;
  }
  // Only the pool is emptied here; the model is not consulted again.
  for (auto [block, k] : held) ASSERT_TRUE(pool_.give(k, block));
  for (uint32_t k = 0; k < 11; ++k) EXPECT_EQ(pool_.freeCount(k), 0u) << k;
  EXPECT_EQ(pool_.freeCount(11) * BuddyPool::kUnit, pool_.totalBytes());
  EXPECT_EQ(pool_.handedOutBytes(), 0u);
}

}  // namespace
