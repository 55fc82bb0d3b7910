/*
 * Proves that the event keeps an early signal, ends a timed wait by its clock and hands over
 * between two threads. The manual clock moves only when a test advances it, so in the timed tests
 * one thread waits while another pushes the clock on. The hand-off test waits without a time
 * limit.
 */
#include "clcache/support/wait_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clcache/support/messages/engine_clock.h"

TEST(WaitEvent, ASignalBeforeTheWaitLetsItPassAndIsUsedUp) {
  WaitEvent event;
  ManualEngineClock clock;
  event.signal();
  event.signal();  // collapses into the first
  EXPECT_TRUE(event.wait(1000, clock));
  std::atomic<bool> done{false};
  // Two steps of 500 cover the second wait's 1000; with the clock standing still that wait would
  // never return false.
  std::thread advancer([&] {
    while (!done.load()) {
      clock.advance(500);
      std::this_thread::yield();
    }
  });
  EXPECT_FALSE(event.wait(1000, clock));  // the second signal did not latch
  done = true;
  advancer.join();
}

TEST(WaitEvent, ATimedWaitEndsOnlyWhenTheClockPassesItsDeadline) {
  WaitEvent event;
  ManualEngineClock clock;
  std::atomic<bool> started{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    started = true;
    result = event.wait(15000, clock) ? 1 : 0;
  });
  while (!started.load()) std::this_thread::yield();
  // The deadline lies at least 15 s of the clock after `started`: no earlier end.
  for (int step = 0; step < 14; ++step) {
    clock.advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(result.load(), -1);
  }
  while (result.load() == -1) {
    clock.advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(WaitEvent, HandsOffBetweenTwoThreadsWithoutLosingASignal) {
  WaitEvent ping, pong;
  constexpr int kRounds = 20000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.wait();
      pong.signal();
    }
  });
  // Each side signals again only after the other's answer, so no two signals collapse and a lost
  // one hangs the test.
  for (int i = 0; i < kRounds; ++i) {
    ping.signal();
    pong.wait();
  }
  other.join();
}
