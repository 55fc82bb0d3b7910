// The acre pool: batches from one acre, the acres it keeps, shrinks through the evict
// table, and a seeded model run that checks its count of completely free acres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "clcache/support/pools/acre_pool.h"
#include "clcache/support/pools/pool_api.h"
#include "platform/win32/win_types.h"

namespace {

constexpr uint32_t kElement = 424;

// What the owner's table saw.
struct Owner : CacheEvictOwner {
  int32_t beginAnswer = 0;
  int32_t endAnswer = 0;
  std::vector<uint32_t> evictCounts;
  std::set<void*> evicted;
};
// The table's functions are plain pointers that receive only the pool, so they reach the running
// fixture's Owner through this global. TearDown clears it after PoolDestroy, so a call made during
// destruction would still find it.
Owner* owner = nullptr;

int32_t begin(CVQCachePool*) { return owner->beginAnswer; }
int32_t end(CVQCachePool*) { return owner->endAnswer; }
int32_t evict(CVQCachePool*, void** addresses, uint32_t count) {
  owner->evictCounts.push_back(count);
  owner->evicted.insert(addresses, addresses + count);
  return 0;
}
// The initialiser is positional: begin, end, evict must stay in the order CacheEvictTable declares
// them.
const CacheEvictTable kTable = {begin, end, evict};

class AcrePool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AcrePoolCreate(0, kElement, &m_pool), 0);
    m_owner.table = &kTable;
    owner = &m_owner;
  }
  void TearDown() override {
    EXPECT_EQ(PoolDestroy(m_pool), 0);
    owner = nullptr;
  }
  // The counters and shrinkToBlocks are not part of CVQCachePool, hence the cast to the concrete
  // kind.
  CVQAcrePoolST* acres() { return dynamic_cast<CVQAcrePoolST*>(m_pool); }
  std::vector<void*> batch(uint32_t count) {
    std::vector<void*> blocks(count);
    EXPECT_EQ(PoolAllocBatch(m_pool, blocks.data(), count), 0);
    return blocks;
  }
  // Works only for blocks in use now: AcrePoolGetAcre answers E_INVALIDARG for any other mark.
  CAcre* acreOf(void* block) {
    CAcre* acre = nullptr;
    EXPECT_EQ(AcrePoolGetAcre(m_pool, block, &acre), 0);
    return acre;
  }
  // For a cache pool this call takes the owner's address, not a number. m_owner outlives the pool,
  // because TearDown destroys the pool before the fixture's members go.
  void giveTable() { ASSERT_EQ(HandlePoolSetHandleLimit(m_pool, reinterpret_cast<uintptr_t>(&m_owner)), 0); }

  CVQCachePool* m_pool = nullptr;
  Owner m_owner;
};

TEST_F(AcrePool, CreateKinds) {
  // Kind 0 is the one AcrePoolCreate builds. The refused kinds must still overwrite the null with
  // kNoPool.
  const std::pair<int32_t, int32_t> kinds[] = {{1, E_NOTIMPL}, {2, E_NOTIMPL}, {3, E_INVALIDARG}};
  for (const auto& [kind, status] : kinds) {
    CVQCachePool* pool = nullptr;
    EXPECT_EQ(AcrePoolCreate(kind, kElement, &pool), status) << kind;
    EXPECT_EQ(static_cast<void*>(pool), static_cast<void*>(kNoPool)) << kind;
  }
}

TEST_F(AcrePool, ABatchComesFromOneAcre) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  std::vector<void*> blocks = batch(8);
  EXPECT_EQ(acres()->acreCount(), 1u);
  EXPECT_EQ(acres()->getTotalBlocks(), 8u);
  for (void* block : blocks) EXPECT_EQ(acreOf(block), acreOf(blocks[0]));
  uint32_t size = 0;
  ASSERT_EQ(AcrePoolGetAcreSize(m_pool, &size), 0);
  EXPECT_EQ(size, 8 * acres()->getBlockSize());
  // Once an acre exists, the growth can no longer change.
  EXPECT_EQ(PoolSetGrowth(m_pool, 16), E_FAIL);

  // Every entry starts non-null, so a null ninth entry shows that PoolAllocBatch clears the whole
  // array before the pool refuses the count.
  std::vector<void*> nine(9, &size);
  EXPECT_EQ(PoolAllocBatch(m_pool, nine.data(), 9), vq::pools::kBatchTooLarge);
  EXPECT_EQ(nine[8], nullptr);
  // A second batch needs a second acre.
  std::vector<void*> more = batch(3);
  EXPECT_NE(acreOf(more[0]), acreOf(blocks[0]));
  EXPECT_EQ(acreOf(more[2]), acreOf(more[0]));
  EXPECT_EQ(acres()->acreCount(), 2u);
}

TEST_F(AcrePool, TwoCompletelyFreeAcresAreKept) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  std::vector<void*> all;
  for (int i = 0; i < 3; ++i) {
    std::vector<void*> blocks = batch(8);
    all.insert(all.end(), blocks.begin(), blocks.end());
  }
  EXPECT_EQ(acres()->getTotalBlocks(), 24u);
  // Three acres of 8 make 24 blocks. When the last of them empties, two free acres are already
  // kept, so one goes back and 16 blocks stay.
  for (void* block : all) ASSERT_EQ(PoolFree(m_pool, block), 0);
  EXPECT_EQ(acres()->getTotalBlocks(), 16u);
  EXPECT_EQ(acres()->completelyFreeAcres(), 2u);
  EXPECT_EQ(PoolGetBytesInUse(m_pool), 0u);
}

TEST_F(AcrePool, AMaximumBoundsTheAcres) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  // A maximum of 16 blocks is two acres of 8; a seventeenth block would need a third acre.
  ASSERT_EQ(PoolSetMaxBytes(m_pool, 16 * acres()->getBlockSize()), 0);
  batch(8);
  batch(8);
  void* block = nullptr;
  EXPECT_EQ(PoolAlloc(m_pool, &block), vq::pools::kPoolExhausted);
}

TEST_F(AcrePool, AShrinkEvictsTheOldestAcresBlocksInUse) {
  // Three batches of 100 leave 100 free blocks in the first 400-block acre, too few for the batch
  // of 400 below, which therefore opens a second acre.
  ASSERT_EQ(PoolSetGrowth(m_pool, 400), 0);
  std::set<void*> oldest;
  for (int i = 0; i < 3; ++i) {
    std::vector<void*> blocks(100);
    ASSERT_EQ(PoolAllocBatch(m_pool, blocks.data(), 100), 0);
    oldest.insert(blocks.begin(), blocks.end());
  }
  // A newer acre, at the head of the list, survives the shrink.
  std::vector<void*> newer(400);
  ASSERT_EQ(PoolAllocBatch(m_pool, newer.data(), 400), 0);
  ASSERT_EQ(acres()->acreCount(), 2u);
  giveTable();
  // A non-zero answer from end shows that it becomes the shrink's result even though the shrink
  // went through.
  m_owner.endAnswer = 7;
  EXPECT_EQ(acres()->shrinkToBlocks(400), 7);
  // The 300 blocks in use are reported in groups of at most 256, so 256 and then 44.
  EXPECT_EQ(m_owner.evictCounts, (std::vector<uint32_t>{256, 44}));
  EXPECT_EQ(m_owner.evicted, oldest);
  EXPECT_EQ(acres()->blocksInUse(), 400u);
  EXPECT_EQ(acres()->acreCount(), 1u);
  EXPECT_TRUE(acres()->contains(newer[0]));
}

TEST_F(AcrePool, ANegativeBeginCancelsTheShrink) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  batch(5);
  giveTable();
  m_owner.beginAnswer = -5;
  EXPECT_EQ(acres()->shrinkToBlocks(0), -5);
  // Setting a maximum of one block needs the same shrink and is cancelled too. maximumBlocks stays
  // 0, so the cancelled call leaves no bound behind.
  EXPECT_EQ(PoolSetMaxBytes(m_pool, acres()->getBlockSize()), -5);
  EXPECT_TRUE(m_owner.evictCounts.empty());
  EXPECT_EQ(acres()->getTotalBlocks(), 8u);
  EXPECT_EQ(acres()->blocksInUse(), 5u);
  EXPECT_EQ(acres()->maximumBlocks(), 0u);
}

TEST_F(AcrePool, AShrinkWithoutATableStopsAtBlocksInUse) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  std::vector<void*> blocks = batch(5);
  // One block is fewer than the five in use, and with no owner to tell, the pool refuses and keeps
  // the acre.
  EXPECT_EQ(PoolSetMaxBytes(m_pool, acres()->getBlockSize()), vq::pools::kPoolBelowInUse);
  EXPECT_EQ(acres()->getTotalBlocks(), 8u);
  for (void* block : blocks) {
    std::memset(block, 0x5A, kElement);  // still ours
    EXPECT_TRUE(acres()->contains(block));
  }
  // Free acres go without a table.
  for (void* block : blocks) ASSERT_EQ(PoolFree(m_pool, block), 0);
  EXPECT_EQ(acres()->shrinkToBlocks(0), 0);
  EXPECT_EQ(acres()->acreCount(), 0u);
  EXPECT_EQ(acres()->completelyFreeAcres(), 0u);
}

// Seeded batches, frees and shrinks against a record of the live blocks: the count of
// completely free acres always equals the kept acres with no live block, and no block
// is handed out twice.
TEST_F(AcrePool, ModelRunKeepsTheFreeAcreCount) {
  ASSERT_EQ(PoolSetGrowth(m_pool, 8), 0);
  giveTable();
  // The fixed seed repeats the same run, so a reported step can be reached again. Plain remainders
  // are used because the standard fixes the output of mt19937 but not that of its distributions.
  std::mt19937 random(54);
  // live maps each block in use to its acre as read at allocation; order holds the same blocks in
  // a vector so that one can be picked by index. Both must change together.
  std::map<void*, CAcre*> live;
  std::vector<void*> order;
  // Evicted blocks vanish without a PoolFree, so they must leave both records; otherwise a later
  // step would free an address that is no longer a block in use.
  auto forgetEvicted = [&] {
    for (void* block : m_owner.evicted) live.erase(block);
    order.erase(std::remove_if(order.begin(), order.end(), [&](void* b) { return m_owner.evicted.count(b) > 0; }),
                order.end());
    m_owner.evicted.clear();
    m_owner.evictCounts.clear();
  };
  for (int step = 0; step < 100000; ++step) {
    // Of 20 values, 0 to 8 allocate, 9 to 18 free and 19 shrinks. A free drawn while nothing is
    // live falls through to the shrink.
    uint32_t choice = random() % 20;
    if (choice < 9) {
      uint32_t count = 1 + random() % 8;
      void* blocks[8];
      ASSERT_EQ(PoolAllocBatch(m_pool, blocks, count), 0) << step;
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(live.emplace(blocks[i], acreOf(blocks[i])).second) << "handed out twice at step " << step;
        ASSERT_EQ(live[blocks[i]], live[blocks[0]]) << step;
        order.push_back(blocks[i]);
      }
    } else if (choice < 19 && !order.empty()) {
      size_t at = random() % order.size();
      void* block = order[at];
      // The last entry fills the gap, which avoids shifting the vector; its order does not matter.
      order[at] = order.back();
      order.pop_back();
      live.erase(block);
      ASSERT_EQ(PoolFree(m_pool, block), 0) << step;
    } else {
      uint32_t total = acres()->getTotalBlocks();
      // The target is below the current total, for example 0 to 23 for 24 blocks, so there is
      // something to remove. The test for zero avoids a remainder by 0.
      ASSERT_EQ(acres()->shrinkToBlocks(total ? uint32_t(random() % total) : 0), 0) << step;
      forgetEvicted();
    }
    std::set<CAcre*> used;
    // The set collapses blocks of one acre: with three acres and live blocks in two of them, the
    // pool must count one completely free.
    for (const auto& [block, acre] : live) used.insert(acre);
    ASSERT_EQ(acres()->completelyFreeAcres(), acres()->acreCount() - used.size()) << step;
    ASSERT_EQ(acres()->blocksInUse(), live.size()) << step;
  }
}

}  // namespace
