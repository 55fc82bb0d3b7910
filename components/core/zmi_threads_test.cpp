/*
 * Lets eight threads make the first call into an unbound library together and checks that it is
 * loaded and started once, while all eight calls succeed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "components/core/testing/fake_zmi.h"
#include "components/core/testing/package_environment.h"
#include "components/core/zmi.h"

namespace vl {
namespace {

TEST(ZmiBindingThreads, FirstCallsAtOnceLoadAndStartOnce) {
  testing::FakeZmi fake;
  // Has to equal the number of threads: they spin until it reaches 0, so that none calls early,
  // and a larger count would keep them spinning for good.
  std::atomic<int> waiting{8};
  std::atomic<int> answered_zero{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      uint32_t flags = 0;
      if (::VlGetDbFlags(-1, "DEMO", &flags) == 0) ++answered_zero;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered_zero.load(), 8);
  EXPECT_EQ(fake.Loads(), 1);
  EXPECT_EQ(fake.Calls("VlStart"), 1);
  EXPECT_EQ(fake.Calls("VlGetDbFlags"), 8);
}

}  // namespace
}  // namespace vl
