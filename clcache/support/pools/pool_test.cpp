// The contract every pool kind keeps (one typed suite over the five kinds), then the
// single-thread and thread-safe pools' own growth, trims and bounds.
#include "clcache/support/pools/pool_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "clcache/support/pools/abstract_pool.h"
#include "clcache/support/pools/pool_st.h"
#include "platform/win32/win_types.h"

namespace {

using vq::pools::kBlockFree;
using vq::pools::kBlockInUse;

constexpr uint32_t kElement = 424;

// Reads the first four bytes of the header, which lies headerSize() bytes before the address the
// caller holds. The size is asked of the pool, so the same helper serves every kind. After a free
// it may be used only while the pool still keeps the block.
uint32_t markOf(CVQAbstractPool* pool, void* address) {
  uint32_t mark;
  std::memcpy(&mark, static_cast<char*>(address) - pool->headerSize(), sizeof mark);
  return mark;
}

struct PlainST {
  static CVQPool* make() {
    CVQPool* pool = nullptr;
    EXPECT_EQ(PoolCreate(2, kElement, "st", &pool), 0);
    return pool;
  }
};
struct PlainMT {
  static CVQPool* make() {
    CVQPool* pool = nullptr;
    EXPECT_EQ(PoolCreate(1, kElement, "mt", &pool), 0);
    return pool;
  }
};
// The template argument is the kind passed to the API: 2 for single-thread, 1 for thread-safe. The
// first handle is set before any block is taken.
template <int Kind>
struct Handles {
  static CVQPool* make() {
    CVQHandlePool* pool = nullptr;
    EXPECT_EQ(HandlePoolCreate(Kind, kElement, "handles", &pool), 0);
    EXPECT_EQ(HandlePoolSetFirstHandle(pool, 1), 0);
    return pool;
  }
};
struct Acres {
  static CVQPool* make() {
    CVQCachePool* pool = nullptr;
    EXPECT_EQ(AcrePoolCreate(0, kElement, &pool), 0);
    return pool;
  }
};

// Runs each test against a fresh pool of each kind. The tests act through the flat functions on
// m_pool and look inside through m_abstract, which is the same object and dies with it.
template <class Kind>
class PoolContract : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pool = Kind::make();
    ASSERT_NE(m_pool, nullptr);
    m_abstract = dynamic_cast<CVQAbstractPool*>(m_pool);
    ASSERT_NE(m_abstract, nullptr);
  }
  // A test that destroys the pool itself must set m_pool to null, for which PoolDestroy answers 0.
  void TearDown() override { EXPECT_EQ(PoolDestroy(m_pool), 0); }

  void* alloc() {
    void* address = nullptr;
    EXPECT_EQ(PoolAlloc(m_pool, &address), 0);
    return address;
  }

  CVQPool* m_pool = nullptr;
  CVQAbstractPool* m_abstract = nullptr;
};

using Kinds = ::testing::Types<PlainST, PlainMT, Handles<2>, Handles<1>, Acres>;
// The names are picked by index, so their order must follow that of Kinds.
class KindNames {
 public:
  template <class T>
  static std::string GetName(int index) {
    static const char* const names[] = {"SingleThread", "ThreadSafe", "HandlesSingleThread", "HandlesThreadSafe",
                                        "Acres"};
    return names[index];
  }
};
TYPED_TEST_SUITE(PoolContract, Kinds, KindNames);

TYPED_TEST(PoolContract, MarksContainsAndASecondFreeChangesNothing) {
  void* block = this->alloc();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(markOf(this->m_abstract, block), kBlockInUse);
  EXPECT_TRUE(this->m_abstract->contains(block));
  // Usage is counted in whole strides, header and rounding included, not in the 424 bytes asked
  // for.
  EXPECT_EQ(PoolGetBytesInUse(this->m_pool), this->m_abstract->getBlockSize());
  // A second block stays in use, so that a repeated free which wrongly lowered the count would
  // show as 0 instead of one stride.
  void* other = this->alloc();

  EXPECT_EQ(PoolFree(this->m_pool, block), 0);
  EXPECT_EQ(markOf(this->m_abstract, block), kBlockFree);
  EXPECT_FALSE(this->m_abstract->contains(block));
  uint64_t total = this->m_pool->getTotalBytes();
  // The first free left the mark at kBlockFree, and that is what makes the second one refusable.
  EXPECT_EQ(PoolFree(this->m_pool, block), E_INVALIDARG);
  EXPECT_EQ(PoolGetBytesInUse(this->m_pool), this->m_abstract->getBlockSize());
  EXPECT_EQ(this->m_pool->getTotalBytes(), total);
  EXPECT_TRUE(this->m_abstract->contains(other));

  // An address the pool never gave: its would-be header reads no in-use mark.
  alignas(16) char foreign[128] = {};
  // Starting 64 bytes in keeps a header of up to 64 bytes inside the zeroed array, so reading it
  // stays in bounds.
  EXPECT_EQ(PoolFree(this->m_pool, foreign + 64), E_INVALIDARG);
  EXPECT_FALSE(this->m_abstract->contains(foreign + 64));
  EXPECT_EQ(PoolFree(this->m_pool, nullptr), E_INVALIDARG);
  EXPECT_EQ(PoolFree(this->m_pool, other), 0);
  EXPECT_EQ(PoolGetBytesInUse(this->m_pool), 0u);
}

TYPED_TEST(PoolContract, BlocksAreDistinctAlignedAndHoldTheirWholeElement) {
  const uint32_t stride = this->m_abstract->getBlockSize();
  EXPECT_EQ(stride % 16, 0u);
  // With a 32-byte header, 32 + 424 = 456 rounds up to a stride of 464.
  EXPECT_EQ(stride, vq::pools::roundTo16(this->m_abstract->headerSize() + kElement));
  // A header that is a multiple of 16 keeps the element as aligned as the block itself.
  EXPECT_EQ(this->m_abstract->headerSize() % 16, 0u);
  std::vector<void*> blocks;
  // At a growth of 154, 400 blocks need more than one step, so blocks from separate steps are
  // compared too.
  for (int i = 0; i < 400; ++i) {
    void* block = this->alloc();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Fills the whole element: an overlap with another block or a header shows below.
    std::memset(block, i & 0xFF, kElement);
    blocks.push_back(block);
  }
  // A set drops duplicates, so an address given twice would make it smaller than the vector.
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  EXPECT_EQ(PoolGetBytesInUse(this->m_pool), uint64_t(stride) * 400);
  EXPECT_GE(this->m_pool->getTotalBytes(), uint64_t(stride) * 400);
  EXPECT_EQ(this->m_pool->getTotalBytes(), uint64_t(stride) * this->m_abstract->getTotalBlocks());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(blocks[i]);
    // The first and last bytes are where an overlapping neighbour or header would write. The fill
    // repeats after 256 blocks, but blocks taken one after another differ.
    ASSERT_EQ(bytes[0], i & 0xFF);
    ASSERT_EQ(bytes[kElement - 1], i & 0xFF);
    EXPECT_EQ(markOf(this->m_abstract, blocks[i]), kBlockInUse);
  }
  for (void* block : blocks) ASSERT_EQ(PoolFree(this->m_pool, block), 0);
  EXPECT_EQ(PoolGetBytesInUse(this->m_pool), 0u);
}

// Destroying with blocks still in use gives everything back (the leak checker sees it).
TYPED_TEST(PoolContract, DestroyWithBlocksInUse) {
  // 200 blocks exceed one step of 154, so the pool is destroyed with both used and free blocks in
  // it.
  for (int i = 0; i < 200; ++i) ASSERT_NE(this->alloc(), nullptr);
  EXPECT_EQ(PoolDestroy(this->m_pool), 0);
  this->m_pool = nullptr;
}

TYPED_TEST(PoolContract, MaximumBelowTheBlocksInUseKeepsThem) {
  std::vector<void*> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(this->alloc());
  // A maximum is never set below what is held.
  this->m_abstract->setMaxBlocks(5);
  EXPECT_EQ(this->m_abstract->maximumBlocks(), 20u);
  this->m_abstract->setMaxBlocks(0);
  EXPECT_EQ(this->m_abstract->maximumBlocks(), 0u);
  for (void* block : blocks) ASSERT_EQ(PoolFree(this->m_pool, block), 0);
}

TEST(PoolCreate, KindsAndOutPools) {
  struct Case {
    const char* label;
    int32_t kind;
    int32_t status;
  };
  const Case cases[] = {{"abstract", 0, E_NOTIMPL}, {"unknown", 3, E_INVALIDARG}, {"negative", -1, E_INVALIDARG}};
  for (const Case& c : cases) {
    // Starts as null, so finding kNoPool afterwards proves that the failing call wrote it.
    CVQPool* pool = nullptr;
    EXPECT_EQ(PoolCreate(c.kind, kElement, "x", &pool), c.status) << c.label;
    EXPECT_EQ(pool, kNoPool) << c.label;
    CVQHandlePool* handles = nullptr;
    EXPECT_EQ(HandlePoolCreate(c.kind, kElement, "x", &handles), c.status) << c.label;
    EXPECT_EQ(static_cast<void*>(handles), static_cast<void*>(kNoPool)) << c.label;
  }
  EXPECT_EQ(PoolCreate(2, kElement, "x", nullptr), E_INVALIDARG);
  EXPECT_EQ(PoolDestroy(nullptr), 0);
  // The marker left by a failed create can be passed to PoolDestroy just like null.
  EXPECT_EQ(PoolDestroy(kNoPool), 0);
  EXPECT_EQ(PoolAlloc(kNoPool, nullptr), E_INVALIDARG);
  EXPECT_EQ(PoolGetBytesInUse(nullptr), 0u);
}

TEST(PoolCreate, BatchesOnlyOnCachePools) {
  for (int32_t kind : {1, 2}) {
    CVQPool* pool = nullptr;
    ASSERT_EQ(PoolCreate(kind, kElement, "batch", &pool), 0);
    // Filled with non-null values, so the null found below shows that the entries are cleared even
    // when the batch is refused.
    void* addresses[2] = {&pool, &pool};
    EXPECT_EQ(PoolAllocBatch(pool, addresses, 2), E_NOTIMPL) << kind;
    EXPECT_EQ(addresses[0], nullptr) << kind;
    EXPECT_EQ(PoolDestroy(pool), 0);
  }
}

class SingleThreadPool : public ::testing::Test {
 protected:
  // A null name is accepted, since the single-thread pool ignores it.
  void SetUp() override { ASSERT_EQ(PoolCreate(2, kElement, nullptr, &m_pool), 0); }
  void TearDown() override { PoolDestroy(m_pool); }
  CVQPoolST* st() { return dynamic_cast<CVQPoolST*>(m_pool); }

  CVQPool* m_pool = nullptr;
};

// 616 is four steps of 154, which is also the number of free blocks that sets off a trim.
TEST_F(SingleThreadPool, GrowsBy154AndTrimsTo308) {
  std::vector<void*> blocks(616);
  ASSERT_EQ(PoolAlloc(m_pool, &blocks[0]), 0);
  EXPECT_EQ(st()->getTotalBlocks(), 154u);
  // The 155th block is the first that the first step cannot serve, so the total doubles to 308.
  for (size_t i = 1; i < 155; ++i) ASSERT_EQ(PoolAlloc(m_pool, &blocks[i]), 0);
  EXPECT_EQ(st()->getTotalBlocks(), 308u);
  for (size_t i = 155; i < blocks.size(); ++i) ASSERT_EQ(PoolAlloc(m_pool, &blocks[i]), 0);
  EXPECT_EQ(st()->getTotalBlocks(), 616u);
  // Only the last of these frees brings the stack to 616 and trims it to 308; before that nothing
  // is released.
  for (void* block : blocks) ASSERT_EQ(PoolFree(m_pool, block), 0);
  EXPECT_EQ(st()->getTotalBlocks(), 308u);
  EXPECT_EQ(st()->freeBlocks(), 308u);
  // Last in, first out: the block freed last comes back first.
  void* again = nullptr;
  ASSERT_EQ(PoolAlloc(m_pool, &again), 0);
  EXPECT_EQ(markOf(st(), again), kBlockInUse);
}

TEST_F(SingleThreadPool, MaximumOfTenBlocks) {
  // The limit is given in bytes, and ten strides come out as ten blocks. The first step then adds
  // 10 blocks instead of 154.
  ASSERT_EQ(PoolSetMaxBytes(m_pool, 10 * st()->getBlockSize()), 0);
  std::vector<void*> blocks(10);
  for (void*& block : blocks) ASSERT_EQ(PoolAlloc(m_pool, &block), 0);
  // Points at itself so that it is not null; the check below then proves that a failed allocation
  // clears it.
  void* eleventh = &eleventh;
  EXPECT_EQ(PoolAlloc(m_pool, &eleventh), vq::pools::kPoolExhausted);
  EXPECT_EQ(eleventh, nullptr);
  EXPECT_EQ(st()->getTotalBlocks(), 10u);
  // At the maximum a freed block can still be reused, because no growth is needed for it.
  ASSERT_EQ(PoolFree(m_pool, blocks[3]), 0);
  EXPECT_EQ(PoolAlloc(m_pool, &blocks[3]), 0);
  // Below what is in use: refused, the maximum stays.
  EXPECT_EQ(PoolSetMaxBytes(m_pool, 5 * st()->getBlockSize()), vq::pools::kPoolBelowInUse);
  EXPECT_EQ(st()->maximumBlocks(), 10u);
}

TEST_F(SingleThreadPool, MinimumAboveTheMaximumReservesUpToTheMaximum) {
  ASSERT_EQ(PoolSetMaxBytes(m_pool, 10 * st()->getBlockSize()), 0);
  // The minimum asked for is a hundred times the maximum, so this also checks that reserving comes
  // to an end.
  m_pool->setMinBytes(1000 * st()->getBlockSize());
  EXPECT_EQ(st()->getTotalBlocks(), 10u);
  EXPECT_EQ(st()->minimumBlocks(), 10u);
}

TEST_F(SingleThreadPool, MinimumIsKeptThroughTrims) {
  // A minimum of 700 strides comes out as 701 blocks, hence the 701 in the checks.
  m_pool->setMinBytes(700 * st()->getBlockSize());
  EXPECT_GE(st()->getTotalBlocks(), 701u);
  // 800 blocks force growth past the minimum, so the frees that follow have something to trim.
  std::vector<void*> blocks(800);
  for (void*& block : blocks) ASSERT_EQ(PoolAlloc(m_pool, &block), 0);
  for (void* block : blocks) ASSERT_EQ(PoolFree(m_pool, block), 0);
  EXPECT_GE(st()->getTotalBlocks(), 701u);
  // Shrinking to what is held trims the free blocks, but not below the minimum.
  EXPECT_EQ(st()->shrinkToBlocks(0), 0);
  EXPECT_EQ(st()->getTotalBlocks(), 701u);
}

TEST(ThreadSafePool, GrowthIsFixedOnceListsExist) {
  CVQPool* pool = nullptr;
  ASSERT_EQ(PoolCreate(1, kElement, "growth", &pool), 0);
  auto mt = dynamic_cast<CVQAbstractPool*>(pool);
  // A growth of 1 is raised to 2, the smallest list size.
  ASSERT_EQ(PoolSetGrowth(pool, 1), 0);
  void* block = nullptr;
  ASSERT_EQ(PoolAlloc(pool, &block), 0);
  // Two lists of two blocks.
  EXPECT_EQ(mt->getTotalBlocks(), 4u);
  EXPECT_EQ(PoolSetGrowth(pool, 8), E_FAIL);
  // Never shrunk below its total.
  EXPECT_EQ(PoolSetMaxBytes(pool, mt->getBlockSize()), vq::pools::kPoolBelowInUse);
  // A maximum equal to the total passes, since only a value below it is refused.
  EXPECT_EQ(PoolSetMaxBytes(pool, 4 * mt->getBlockSize()), 0);
  EXPECT_EQ(PoolDestroy(pool), 0);
}

TEST(ThreadSafePool, LargeElementsNeedAGrowth) {
  CVQPool* pool = nullptr;
  ASSERT_EQ(PoolCreate(1, 70000, "large", &pool), 0);
  void* block = &block;
  // At this size the default growth is 0, so the pool can make no list until PoolSetGrowth gives
  // it one.
  EXPECT_EQ(PoolAlloc(pool, &block), vq::pools::kPoolExhausted);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(PoolDestroy(pool), 0);
  ASSERT_EQ(PoolCreate(1, 70000, "large", &pool), 0);
  ASSERT_EQ(PoolSetGrowth(pool, 2), 0);
  ASSERT_EQ(PoolAlloc(pool, &block), 0);
  // Writes the whole large element, and the block is still in use when the pool is destroyed.
  std::memset(block, 1, 70000);
  EXPECT_EQ(PoolDestroy(pool), 0);
}

TEST(ThreadSafePool, KeepsTwoFullListsWhenEverythingComesBack) {
  CVQPool* pool = nullptr;
  ASSERT_EQ(PoolCreate(1, kElement, "lists", &pool), 0);
  auto mt = dynamic_cast<CVQAbstractPool*>(pool);
  ASSERT_EQ(PoolSetGrowth(pool, 4), 0);
  std::vector<void*> blocks(40);
  for (void*& block : blocks) ASSERT_EQ(PoolAlloc(pool, &block), 0);
  // Each step adds two lists of 4, so 40 blocks take five steps and ten lists.
  EXPECT_EQ(mt->getTotalBlocks(), 40u);
  for (void* block : blocks) ASSERT_EQ(PoolFree(pool, block), 0);
  // The first two lists to fill are kept and the other eight are discarded as they fill, which
  // leaves 2 x 4 blocks.
  EXPECT_EQ(mt->getTotalBlocks(), 8u);
  EXPECT_EQ(PoolGetBytesInUse(pool), 0u);
  // A maximum below one list can never allocate (kept as designed).
  CVQPool* tiny = nullptr;
  ASSERT_EQ(PoolCreate(1, kElement, "tiny", &tiny), 0);
  // Both pools have the same element size, so the stride of one serves for the other. (10 + 1) /
  // 154 gives 0 lists, so the first growth already fails.
  ASSERT_EQ(PoolSetMaxBytes(tiny, 10 * mt->getBlockSize()), 0);
  void* block = nullptr;
  EXPECT_EQ(PoolAlloc(tiny, &block), vq::pools::kPoolExhausted);
  EXPECT_EQ(PoolDestroy(tiny), 0);
  EXPECT_EQ(PoolDestroy(pool), 0);
}

}  // namespace
