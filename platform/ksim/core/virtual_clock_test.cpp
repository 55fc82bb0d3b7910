/*
 * Exercises the machine's clock through ordinary kernel waits, delays and events, first in virtual
 * and then in real time. The virtual tests depend on the test's own thread being a kernel thread:
 * while it runs, time stands still, and when it joins or advances, time may jump. Deadlocks and
 * stalls are provoked on purpose, and their reports are read from outside the kernel, since a
 * kernel wait would change what is being observed. Tests that cause reports take them before they
 * end, as the fixture wants an empty log.
 */
#include "platform/ksim/core/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using namespace std::chrono_literals;
using ksim::ViolationKind;
using ksim::testing::MachineTest;
using ksim::testing::Relative;

// Uses the same %p format as the clock's thread descriptions, so the result can be searched for in
// a report.
std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

// The violations recorded within `limit` of real time, polled without a kernel call.
std::vector<ksim::Violation> ViolationsWithin(ksim::Machine& machine, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Returns at the first violation; when the limit passes without one, the result is empty.
  while (machine.Violations().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  return machine.Violations();
}

// The delay is an hour of virtual time; a clock that waited for it in real time would
// blow far past the bound, which leaves any loaded machine room to spare.
TEST_F(MachineTest, SleepersWakeInDeadlineOrderWithoutWaitingRealTime) {
  const auto start = std::chrono::steady_clock::now();
  KEVENT never_set;
  KeInitializeEvent(&never_set, NotificationEvent, FALSE);
  std::mutex lock;
  std::vector<std::pair<std::string, ksim::Duration>> wakes;
  auto woke = [&](const char* who) {
    // Both threads append to the list, and nothing else orders them against each other.
    std::lock_guard guard(lock);
    wakes.emplace_back(who, machine().Now());
  };
  StartThread("delayer", [&] {
    LARGE_INTEGER interval = Relative(1h);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    woke("delayer");
  });
  StartThread("waiter", [&] {
    LARGE_INTEGER timeout = Relative(250ms);
    EXPECT_EQ(KeWaitForSingleObject(&never_set, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    woke("waiter");
  });
  // This thread now waits as well, so nothing holds time back: it jumps to 250 ms for the waiter
  // and then to one hour for the delayer.
  JoinThreads();
  const auto real = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_EQ(wakes[0], (std::pair<std::string, ksim::Duration>("waiter", 250ms)));
  EXPECT_EQ(wakes[1], (std::pair<std::string, ksim::Duration>("delayer", 1h)));
  EXPECT_LT(real, 1min);
}

// A hand-off never lets time jump: the released thread counts as running until it
// waits again.
TEST_F(MachineTest, PingPongWithTimeoutsTakesNoVirtualTime) {
  constexpr int kRounds = 10'000;
  KEVENT ping, pong;
  KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
  KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
  std::atomic<int> timeouts{0};
  // The pointers are captured by value because the parameters are gone once the inner lambda is
  // returned; only the counter is shared.
  auto player = [&](KEVENT* mine, KEVENT* theirs, bool serves) {
    return [&timeouts, mine, theirs, serves] {
      for (int i = 0; i < kRounds; ++i) {
        // One side sets before it waits and the other after, so a single signal goes back and
        // forth. If neither served, both would wait until they timed out.
        if (serves) KeSetEvent(theirs, 0, FALSE);
        // The one-second deadline is there to be missed: a jump during a hand-off would show up as
        // a timeout or as a clock above zero.
        LARGE_INTEGER timeout = Relative(1s);
        if (KeWaitForSingleObject(mine, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) ++timeouts;
        if (!serves) KeSetEvent(theirs, 0, FALSE);
      }
    };
  };
  StartThread("ping", player(&ping, &pong, true));
  StartThread("pong", player(&pong, &ping, false));
  JoinThreads();
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_EQ(machine().Now(), ksim::Duration(0));
}

TEST_F(MachineTest, ThreadsWaitingForeverOnEachOtherAreReportedAsADeadlock) {
  KEVENT first, second;
  KeInitializeEvent(&first, SynchronizationEvent, FALSE);
  KeInitializeEvent(&second, SynchronizationEvent, FALSE);
  // A null timeout waits without limit, so this thread offers the clock no deadline to jump to.
  StartThread("alpha", [&] { KeWaitForSingleObject(&second, Executive, KernelMode, FALSE, nullptr); });
  StartThread("beta", [&] { KeWaitForSingleObject(&first, Executive, KernelMode, FALSE, nullptr); });
  // An observer outside the kernel (it makes no call that needs a kernel thread) reads
  // the report and then breaks the deadlock, while this thread waits for the others.
  std::vector<ksim::Violation> violations;
  // A plain host thread is not counted by the clock, so its polling does not keep the others from
  // being a complete deadlock.
  std::thread observer([&] {
    violations = ViolationsWithin(machine(), 1000ms);
    // Each event ends one of the two waits, which lets both threads finish and the join below
    // return.
    KeSetEvent(&first, 0, FALSE);
    KeSetEvent(&second, 0, FALSE);
  });
  // This wait completes the deadlock: alpha, beta and this thread all wait now, none of them with
  // a deadline.
  JoinThreads();
  observer.join();
  ASSERT_FALSE(violations.empty());
  EXPECT_EQ(violations[0].kind, ViolationKind::kDeadlock);
  const std::string& report = violations[0].text;
  EXPECT_NE(report.find("\"alpha\" waits for synchronization event " + Address(&second)), std::string::npos)
      << report;
  EXPECT_NE(report.find("\"beta\" waits for synchronization event " + Address(&first)), std::string::npos) << report;
  EXPECT_NE(report.find("waits for the end of a thread"), std::string::npos) << report;
  // The violations were expected, so they are removed before the fixture looks at the log.
  TakeViolations();
}

class StallTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    // The watchdog then checks every 25 ms and should report soon after 100 ms, well inside the
    // two seconds the test allows.
    profile.stall_limit = 100ms;
    return profile;
  }
};

// A thread that runs outside the kernel holds virtual time still; waiters are reported
// once nothing has moved for the stall limit.
TEST_F(StallTest, WaitersOfAMachineThatDoesNotMoveAreReported) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  StartThread("waiter", [&] {
    // The deadline rules out a deadlock report, and it cannot pass while the test's thread keeps
    // running, so only the stall remains.
    LARGE_INTEGER timeout = Relative(1s);
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
  });
  // This thread is a kernel thread and runs (outside the kernel) meanwhile.
  const auto violations = ViolationsWithin(machine(), 2000ms);
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kDeadlock);
  EXPECT_NE(violations[0].text.find("\"waiter\" waits for notification event"), std::string::npos);
  // This is the line for the test's own thread, the one that holds time still.
  EXPECT_NE(violations[0].text.find("runs"), std::string::npos);
  KeSetEvent(&event, 0, FALSE);
  JoinThreads();
  TakeViolations();
}

TEST_F(MachineTest, AdvanceByEndsEveryWaitDueAndRunsTheirThreadsOn) {
  std::atomic<int> ticks{0};
  std::atomic<bool> stop{false};
  StartThread("ticker", [&] {
    while (!stop) {
      LARGE_INTEGER interval = Relative(100ms);
      KeDelayExecutionThread(KernelMode, FALSE, &interval);
      ++ticks;
    }
  });
  KEVENT never_set;
  KeInitializeEvent(&never_set, NotificationEvent, FALSE);
  std::atomic<NTSTATUS> waited{STATUS_PENDING};
  StartThread("waiter", [&] {
    LARGE_INTEGER timeout = Relative(500ms);
    waited = KeWaitForSingleObject(&never_set, Executive, KernelMode, FALSE, &timeout);
  });
  // The ticker wakes at 100, 200 and so on up to 1000 ms, ten times in all, and the waiter times
  // out at 500 ms on the way.
  machine().AdvanceBy(1000ms);
  EXPECT_EQ(ticks.load(), 10);  // the tick due at 1000 ms included
  EXPECT_EQ(waited.load(), STATUS_TIMEOUT);
  EXPECT_EQ(machine().Now(), 1000ms);
  // Everyone else already waits, so this returns without moving time and no further tick falls
  // due.
  machine().RunUntilIdle();
  EXPECT_EQ(ticks.load(), 10);
  // Reaches 1099 ms, one short of the next tick at 1100 ms.
  machine().AdvanceBy(99ms);
  EXPECT_EQ(ticks.load(), 10);
  // Set before time reaches 1100 ms: the ticker wakes there, counts its eleventh tick, then sees
  // the flag and leaves its loop.
  stop = true;
  machine().AdvanceBy(1ms);
  JoinThreads();
  EXPECT_EQ(ticks.load(), 11);
}

class RealClockTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.clock = ksim::ClockMode::kReal;
    return profile;
  }
};

TEST_F(RealClockTest, TimeoutsTakeRealTime) {
  KEVENT never_set;
  KeInitializeEvent(&never_set, NotificationEvent, FALSE);
  const auto start = std::chrono::steady_clock::now();
  LARGE_INTEGER timeout = Relative(20ms);
  EXPECT_EQ(KeWaitForSingleObject(&never_set, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // Now() counts from the machine's start, which came before `start`, so it cannot be the smaller
  // of the two.
  EXPECT_GE(machine().Now(), 20ms);
}

TEST_F(RealClockTest, HandOffsWakeTheirWaiters) {
  constexpr int kRounds = 2'000;
  KEVENT ping, pong;
  KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
  KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
  // Each thread touches it only between being signaled and signaling the other, so the accesses
  // never overlap.
  long exchanged = 0;  // plain: the events order it
  StartThread("pong", [&] {
    for (int i = 0; i < kRounds; ++i) {
      LARGE_INTEGER timeout = Relative(10s);
      ASSERT_EQ(KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
      ++exchanged;
      KeSetEvent(&pong, 0, FALSE);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    KeSetEvent(&ping, 0, FALSE);
    ASSERT_EQ(KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ++exchanged;
  }
  JoinThreads();
  // Each round adds one on either side, which makes 4000 after 2000 rounds.
  EXPECT_EQ(exchanged, 2 * kRounds);
}

TEST_F(RealClockTest, RunUntilIdleIsAVirtualClockControl) {
  // With the real clock this records the violation and returns at once, without parking the
  // caller.
  machine().RunUntilIdle();
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kControl);
}

}  // namespace
