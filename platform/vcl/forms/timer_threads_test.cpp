/*
 * Checks that a due timer stays silent while another thread pumps, and fires once its own thread
 * does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/timer.h"
#include "platform/vcl/testing/fake_clock.h"

namespace vcl {
namespace {

TEST(TimerThreadsTest, OnlyTheMakingThreadsPumpFiresATimer) {
  testing::FakeClock clock;
  std::atomic<int> fires{0};
  TTimer* timer = New<TTimer>(nullptr);
  timer->SetInterval(5000);
  timer->OnTimer = [&](TObject*) { ++fires; };
  // The timer is 1000 ms overdue before the other thread starts, so silence there cannot mean "not
  // yet due".
  clock.Advance(6000);

  std::thread other([] {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
    EXPECT_FALSE(FireDueTimer());
  });
  other.join();
  EXPECT_EQ(fires.load(), 0);

  Application()->ProcessMessages();
  EXPECT_EQ(fires.load(), 1);
  Free(timer);
}

}  // namespace
}  // namespace vcl
