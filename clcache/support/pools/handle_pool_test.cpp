// Handle pools: the order handles are given in, the range, look-ups of freed handles,
// the map's growth and the reuse of retired handles.
#include <gtest/gtest.h>

#include <vector>

#include "clcache/support/pools/handle_pool.h"
#include "clcache/support/pools/pool_api.h"
#include "platform/win32/win_types.h"

namespace {

constexpr uint32_t kElement = 424;

class HandlePool : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { ASSERT_EQ(HandlePoolCreate(GetParam(), kElement, "handles", &m_pool), 0); }
  void TearDown() override { EXPECT_EQ(PoolDestroy(m_pool), 0); }

  uint32_t alloc(void** address = nullptr) {
    uint32_t handle = 0;
    void* made = nullptr;
    EXPECT_EQ(HandlePoolAlloc(m_pool, &handle, &made), 0);
    if (address) *address = made;
    return handle;
  }

  CVQHandlePool* m_pool = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, HandlePool, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? "ThreadSafe" : "SingleThread";
                         });

TEST_P(HandlePool, TheBlockMadeLastComesFirstAndFreedHandlesAreRefused) {
  ASSERT_EQ(HandlePoolSetFirstHandle(m_pool, 1), 0);
  ASSERT_EQ(HandlePoolSetHandleLimit(m_pool, 0xFFFF), 0);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(alloc(&first), 154u);
  EXPECT_EQ(alloc(&second), 153u);
  void* found = nullptr;
  ASSERT_EQ(HandlePoolGetPointer(m_pool, 154, &found), 0);
  EXPECT_EQ(found, first);

  ASSERT_EQ(HandlePoolFree(m_pool, 154), 0);
  found = &found;
  EXPECT_EQ(HandlePoolGetPointer(m_pool, 154, &found), E_HANDLE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(HandlePoolFree(m_pool, 154), E_HANDLE);
  EXPECT_EQ(HandlePoolGetPointer(m_pool, 99999, &found), E_HANDLE);
  EXPECT_EQ(alloc(), 154u);
  EXPECT_EQ(PoolGetBytesInUse(m_pool), 2 * dynamic_cast<CVQAbstractPool*>(m_pool)->getBlockSize());
}

// The single-thread kind keeps the blocks a growth step made before the handles ran
// out; the thread-safe kind makes a list whole or not at all.
TEST_P(HandlePool, NoHandleReachesTheLimit) {
  ASSERT_EQ(HandlePoolSetFirstHandle(m_pool, 1), 0);
  ASSERT_EQ(HandlePoolSetHandleLimit(m_pool, 5), 0);
  if (GetParam() == 2) {
    EXPECT_EQ(alloc(), 4u);
    EXPECT_EQ(alloc(), 3u);
    EXPECT_EQ(alloc(), 2u);
    EXPECT_EQ(alloc(), 1u);
  }
  uint32_t handle = 0;
  void* address = &address;
  EXPECT_EQ(HandlePoolAlloc(m_pool, &handle, &address), vq::pools::kPoolExhausted);
  EXPECT_EQ(handle, 0xFFFFFFFFu);
  EXPECT_EQ(address, nullptr);
  void* found = nullptr;
  EXPECT_EQ(HandlePoolGetPointer(m_pool, 5, &found), E_HANDLE);
}

TEST_P(HandlePool, FreeingTheAddressFreesTheHandle) {
  void* address = nullptr;
  uint32_t handle = alloc(&address);
  ASSERT_EQ(PoolFree(m_pool, address), 0);
  void* found = nullptr;
  EXPECT_EQ(HandlePoolGetPointer(m_pool, handle, &found), E_HANDLE);
  EXPECT_FALSE(dynamic_cast<CVQAbstractPool*>(m_pool)->contains(address));
}

// The map starts with 101 buckets and grows to 2 n + 1 when the entries reach three
// quarters: at the 77th and at the 154th handle.
TEST(HandlePoolMap, GrowsAtThreeQuarters) {
  struct Case {
    uint32_t handles;
    size_t buckets;
  };
  const Case cases[] = {{76, 101}, {77, 203}, {153, 203}, {154, 407}};
  for (const Case& c : cases) {
    CVQHandlePool* pool = nullptr;
    ASSERT_EQ(HandlePoolCreate(2, kElement, nullptr, &pool), 0);
    ASSERT_EQ(PoolSetGrowth(pool, c.handles), 0);
    uint32_t handle = 0;
    void* address = nullptr;
    ASSERT_EQ(HandlePoolAlloc(pool, &handle, &address), 0);
    EXPECT_EQ(dynamic_cast<CVQHandlePoolImpl<CVQPoolST>*>(pool)->hashBucketCount(), c.buckets) << c.handles;
    // Every handle made is still found once in use.
    for (uint32_t i = 1; i < c.handles; ++i) ASSERT_EQ(HandlePoolAlloc(pool, &handle, &address), 0);
    for (uint32_t h = 0; h < c.handles; ++h) {
      void* found = nullptr;
      ASSERT_EQ(HandlePoolGetPointer(pool, h, &found), 0) << h;
    }
    EXPECT_EQ(PoolDestroy(pool), 0);
  }
}

// A trim gives the top of the free stack back to the system; the next blocks made take
// those handles, most recently retired first, before the counter goes on.
TEST(HandlePoolTrim, RetiredHandlesComeBackMostRecentFirst) {
  CVQHandlePool* pool = nullptr;
  ASSERT_EQ(HandlePoolCreate(2, kElement, nullptr, &pool), 0);
  ASSERT_EQ(HandlePoolSetFirstHandle(pool, 1), 0);
  ASSERT_EQ(PoolSetGrowth(pool, 2), 0);
  std::vector<uint32_t> handles;
  std::vector<void*> addresses;
  for (int i = 0; i < 8; ++i) {
    uint32_t handle = 0;
    void* address = nullptr;
    ASSERT_EQ(HandlePoolAlloc(pool, &handle, &address), 0);
    handles.push_back(handle);
  }
  EXPECT_EQ(handles, (std::vector<uint32_t>{2, 1, 4, 3, 6, 5, 8, 7}));
  // Eight free blocks reach 4 x growth: the four freed last (7, 8, 5, 6) are retired.
  for (uint32_t handle : handles) ASSERT_EQ(HandlePoolFree(pool, handle), 0);
  std::vector<uint32_t> again;
  for (int i = 0; i < 10; ++i) {
    uint32_t handle = 0;
    void* address = nullptr;
    ASSERT_EQ(HandlePoolAlloc(pool, &handle, &address), 0);
    again.push_back(handle);
  }
  EXPECT_EQ(again, (std::vector<uint32_t>{3, 4, 1, 2, 5, 6, 7, 8, 10, 9}));
  EXPECT_EQ(PoolDestroy(pool), 0);
}

}  // namespace
