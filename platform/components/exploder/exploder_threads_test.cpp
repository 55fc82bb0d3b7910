// One Exploder object used by eight threads at once, as the level-2 cache and page
// inflation use it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/vq_com.h"
#include "platform/components/exploder/exploder.h"
#include "platform/components/exploder/testing/record_pages.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace velqor::exploder {
namespace {

// The threads share the object without a lock and work on different pages, so output mixed up
// between calls would show as a page that does not come back.
TEST(ExploderThreadsTest, EightThreadsAtOnce) {
  vqwin::testing::TempRoot root;
  ASSERT_EQ(components::testing::registerExploder(), S_OK);
  IVqExploder* exploder = nullptr;
  ASSERT_EQ(VQComCreateObjectByProgID(kProgId, nullptr, &IID_IVqExploder, reinterpret_cast<void**>(&exploder)), 0);
  // Each thread writes just its own element, so the counters need no atomics.
  std::vector<int> failures(8);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    // Takes t by value because the loop goes on changing it while the thread runs; what is
    // captured by reference lives until after the joins.
    threads.emplace_back([&, t] {
      for (uint32_t round = 0; round < 50; ++round) {
        // With 50 rounds and a step of 100 no two seeds coincide: thread 2 uses 200 to 249.
        std::vector<uint8_t> page = testing::recordPage(t * 100 + round);
        std::vector<uint8_t> packed(page.size() + 64), back(page.size());
        uint32_t length = uint32_t(packed.size());
        if (exploder->Compress(page.data(), uint32_t(page.size()), packed.data(), &length) != S_OK) ++failures[t];
        uint32_t outLength = uint32_t(back.size());
        if (exploder->Decompress(packed.data(), length, back.data(), &outLength) != S_OK || back != page)
          ++failures[t];
      }
    });
  }
  // The joins must come before the counters are read and before Release, as the threads use both.
  for (std::thread& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  exploder->Release();
}

}  // namespace
}  // namespace velqor::exploder
