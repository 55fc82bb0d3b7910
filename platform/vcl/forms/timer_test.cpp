/*
 * Checks when the timer pump fires, on one thread and with a clock that the tests move by hand.
 * The fixture owns one 5000 ms timer whose handler counts into fires_, and Pump moves the clock
 * before it pumps, so each expectation reads as "after this much more time, this many fires in
 * total". Tests that need another handler or interval replace it on the same timer.
 */
#include "platform/vcl/forms/timer.h"

#include <gtest/gtest.h>

#include "platform/vcl/forms/application.h"
#include "platform/vcl/testing/fake_clock.h"

namespace vcl {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timer_ = New<TTimer>(nullptr);
    timer_->SetInterval(5000);
    timer_->OnTimer = [this](TObject* sender) {
      EXPECT_EQ(sender, timer_);
      ++fires_;
    };
  }
  void TearDown() override {
    Free(timer_);
    // The application object outlives the test, and an OnIdle set in a test body captures that
    // body's locals.
    Application()->OnIdle = nullptr;
  }

  // Advances the clock and pumps; answers the fires so far.
  int Pump(int64_t ms) {
    clock_.Advance(ms);
    Application()->ProcessMessages();
    return fires_;
  }

  testing::FakeClock clock_;
  TTimer* timer_ = nullptr;
  int fires_ = 0;
};

TEST_F(TimerTest, FiresOnceEachIntervalAndRestartsAfterFiring) {
  struct Step {
    int64_t advance;
    int fires;
  };
  // The clock stands at 10000 after the second fire. The +12000 step, two intervals late, still
  // fires once and restarts from 22000, not from the missed 15000: +3000 is too early and +2000
  // reaches 27000.
  const Step steps[] = {{0, 0}, {4999, 0}, {1, 1}, {0, 1}, {4999, 1}, {1, 2}, {12000, 3}, {3000, 3}, {2000, 4}};
  for (const Step& s : steps) EXPECT_EQ(Pump(s.advance), s.fires) << "after +" << s.advance;
}

TEST_F(TimerTest, DisablingAndEnablingOrANewIntervalRestartTheWait) {
  EXPECT_EQ(Pump(3000), 0);
  timer_->SetEnabled(false);
  // 8000 ms have passed since the start, so only the disabling holds the fire back.
  EXPECT_EQ(Pump(5000), 0);
  timer_->SetEnabled(true);
  EXPECT_EQ(Pump(4999), 0);
  EXPECT_EQ(Pump(1), 1);

  EXPECT_EQ(Pump(3000), 1);
  timer_->SetInterval(4000);
  EXPECT_EQ(Pump(3999), 1);
  EXPECT_EQ(Pump(1), 2);
}

TEST_F(TimerTest, IntervalZeroOrNoHandlerNeverFires) {
  timer_->SetInterval(0);
  EXPECT_EQ(Pump(100000), 0);
  timer_->SetInterval(10);
  timer_->OnTimer = nullptr;
  EXPECT_EQ(Pump(100000), 0);
}

TEST_F(TimerTest, AHandlerMayFreeOrDisableItsOwnTimer) {
  TTimer* doomed = New<TTimer>(nullptr);
  doomed->SetInterval(10);
  int doomed_fires = 0;
  doomed->OnTimer = [&](TObject*) {
    // Counted before Free, since the handler belongs to the timer being freed.
    ++doomed_fires;
    Free(doomed);
  };
  timer_->SetInterval(10);
  timer_->OnTimer = [this](TObject*) {
    ++fires_;
    timer_->SetEnabled(false);
  };
  Pump(10);
  // A second round shows that neither timer is still waiting to fire.
  Pump(10);
  EXPECT_EQ(doomed_fires, 1);
  EXPECT_EQ(fires_, 1);
  EXPECT_FALSE(timer_->Enabled());
}

TEST_F(TimerTest, ATimerFreedByAnotherHandlerIsNotFired) {
  TTimer* second = New<TTimer>(nullptr);
  second->SetInterval(5000);
  int second_fires = 0;
  second->OnTimer = [&](TObject*) { ++second_fires; };
  // Both timers fall due at 5000, and the counts hold only if timer_ fires first. Its handler
  // frees second, so it must run just once.
  timer_->OnTimer = [&](TObject*) {
    ++fires_;
    Free(second);
  };
  EXPECT_EQ(Pump(5000), 1);
  EXPECT_EQ(second_fires, 0);
}

TEST_F(TimerTest, HandleMessageFiresOneDueTimerOrElseIdlesOnceWithoutWaiting) {
  int idles = 0;
  Application()->OnIdle = [&](TObject* sender, bool& done) {
    EXPECT_EQ(sender, Application());
    EXPECT_TRUE(done);
    ++idles;
  };
  Application()->HandleMessage();
  EXPECT_EQ(idles, 1);
  EXPECT_EQ(fires_, 0);

  TTimer* second = New<TTimer>(nullptr);
  second->SetInterval(5000);
  second->OnTimer = [this](TObject*) { ++fires_; };
  clock_.Advance(5000);
  // Two timers are due, and each call fires one without idling; the third call finds none and
  // idles.
  Application()->HandleMessage();
  EXPECT_EQ(fires_, 1);
  EXPECT_EQ(idles, 1);
  Application()->HandleMessage();
  EXPECT_EQ(fires_, 2);
  Application()->HandleMessage();
  EXPECT_EQ(idles, 2);
  Free(second);
}

}  // namespace
}  // namespace vcl
