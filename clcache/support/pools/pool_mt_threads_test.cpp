// The thread-safe pool under four threads: no block is handed out twice, and when all
// come back the pool holds exactly its two kept lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "clcache/support/pools/abstract_pool.h"
#include "clcache/support/pools/pool_api.h"

namespace {

constexpr uint32_t kElement = 424;

// The threads never hold more than 8 blocks together, so most of the test is contention on few
// lists rather than growth.
TEST(ThreadSafePoolThreads, FourThreadsNeverShareABlock) {
  CVQPool* pool = nullptr;
  ASSERT_EQ(PoolCreate(1, kElement, "threads", &pool), 0);
  auto mt = dynamic_cast<CVQAbstractPool*>(pool);
  constexpr int kThreads = 4;
  constexpr int kPairs = 1000000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop variable changes while the thread runs; the rest
    // is shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPairs; i += 2) {
        void* blocks[2] = {};
        // Two pairs at a time, so that the lists are shared and blocks move between them.
        for (void*& block : blocks) {
          if (PoolAlloc(pool, &block) != 0) {
            ++failures;
            return;
          }
          // Each thread writes its own value, 1 to 4, so a block also given to another thread can
          // show a foreign byte before it is freed.
          std::memset(block, t + 1, 16);
        }
        for (void* block : blocks) {
          const auto* bytes = static_cast<const uint8_t*>(block);
          if (bytes[0] != t + 1 || bytes[15] != t + 1) ++failures;
          if (PoolFree(pool, block) != 0) ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(PoolGetBytesInUse(pool), 0u);
  // Once all blocks are back, every remaining list is full. Lists that fill while two full ones
  // are kept are discarded, which leaves two of 154 blocks.
  EXPECT_EQ(mt->getTotalBlocks(), 2 * 154u);
  EXPECT_EQ(PoolDestroy(pool), 0);
}

TEST(ThreadSafePoolThreads, HandlesUnderThreads) {
  CVQHandlePool* pool = nullptr;
  ASSERT_EQ(HandlePoolCreate(1, kElement, "handle threads", &pool), 0);
  ASSERT_EQ(HandlePoolSetFirstHandle(pool, 1), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        uint32_t handle = 0;
        void* address = nullptr;
        if (HandlePoolAlloc(pool, &handle, &address) != 0) {
          ++failures;
          return;
        }
        void* found = nullptr;
        // The look-up runs while other threads add and remove handles, so an answer taken from
        // another entry shows as a different address.
        if (HandlePoolGetPointer(pool, handle, &found) != 0 || found != address) ++failures;
        if (HandlePoolFree(pool, handle) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(PoolGetBytesInUse(pool), 0u);
  // Destroying comes after the joins, since no thread may still be using the pool.
  EXPECT_EQ(PoolDestroy(pool), 0);
}

}  // namespace
