#include "clcache/pages/l2/l2_usage_thread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clcache/pages/l2/l2_cache.h"
#include "clcache/pages/l2/l2_state.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"

namespace {

// The usage thread on the manual clock: each step ends one wait and returns once the
// thread has begun the next, so its round is over.
class UsageThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver_.startLevel2(false), 0);
    awaitWaits(1);
    unit_ = L2AcreBytes();
  }
  void awaitWaits(uint64_t n) {
    while (driver_.clock.waitsBegun() < n) std::this_thread::yield();
  }
  void timeOut() {
    uint64_t begun = driver_.clock.waitsBegun();
    driver_.clock.advance(5000);
    awaitWaits(begun + 1);
  }
  void signalOutOfMemory() {
    uint64_t begun = driver_.clock.waitsBegun();
    L2Signal(false);
    awaitWaits(begun + 1);
  }
  // Stores incompressible 4 KB pages (8 elements each) filling `acres` acres.
  void fill(uint32_t acres) {
    uint32_t pages = acres * kL2GrowthStep / 8;
    for (uint32_t i = 0; i < pages; ++i) {
      std::vector<uint8_t> image(4096, uint8_t(i));
      ASSERT_EQ(driver_.evict(driver_.addPage(file_.get(), next_++, image)), 1);
    }
  }

  PageMessages messages_;
  PageDriver driver_{8192};
  std::unique_ptr<CachedFile> file_ = MakeCachedFile(1, 4096);
  uint32_t next_ = 0;
  uint64_t unit_ = 0;
};

TEST_F(UsageThreadTest, ATimeOutWithRoomRaisesANearlyFullPoolByOneAcre) {
  fill(1);
  uint64_t limit = L2PoolBytesInUse() * 100 / 95;  // the pool at 95 % of it
  L2SetLimit(limit);
  timeOut();
  EXPECT_EQ(L2Limit(), limit + unit_);
  EXPECT_EQ(L2().counters.raises.load(), 1u);
  EXPECT_TRUE(L2IsOn());
  timeOut();  // now at half: no raise
  EXPECT_EQ(L2Limit(), limit + unit_);
}

TEST_F(UsageThreadTest, ADeficitBeyondTheLimitCutsToTheFloorAndARaiseTurnsItOn) {
  fill(1);
  L2SetLimit(2 * unit_);
  driver_.figures.free = 1u << 20;  // 19 MB under the minimum
  timeOut();
  EXPECT_EQ(L2Limit(), kL2LimitFloor);
  EXPECT_FALSE(L2IsOn());
  EXPECT_EQ(L2PoolBytesInUse(), 0u);
  driver_.figures.free = uint64_t(8) << 30;
  timeOut();
  EXPECT_EQ(L2Limit(), kL2LimitFloor + unit_);
  EXPECT_TRUE(L2IsOn());
}

TEST_F(UsageThreadTest, AFreeMemoryDeficitCutsWholeAcresAndCountsAMemoryCut) {
  L2SetLimit(100 * unit_);
  uint64_t minimum = L2().minimumFree.load();
  driver_.figures.free = minimum - 4 * unit_;  // deficit of 4 acres: cut 3
  timeOut();
  EXPECT_EQ(L2Limit(), 97 * unit_);
  EXPECT_EQ(L2().counters.memoryCuts.load(), 1u);
  EXPECT_EQ(L2().counters.lowestFree.load(), minimum - 4 * unit_);
}

TEST_F(UsageThreadTest, AnOutOfMemoryRefusalForcesACutOfAFifthOfThePoolInUse) {
  fill(10);
  L2SetLimit(100 * unit_);
  signalOutOfMemory();  // a fifth of 10 acres: 2, cut by 1
  EXPECT_EQ(L2Limit(), 99 * unit_);
  EXPECT_EQ(L2().counters.forcedCuts.load(), 1u);
  EXPECT_EQ(L2().counters.growthSignals.load(), 0u);
}

}  // namespace
