/*
 * Checks the waits and state changes of events, mutexes and thread objects on a simulated machine.
 * The test body itself waits and polls as one thread and starts others as needed. RunUntilIdle
 * brings those to their waits before the body goes on, and JoinThreads lets them finish before
 * results are compared. Time-outs count in the machine's own time, so elapsed time can be compared
 * exactly.
 */
#include "platform/ksim/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using namespace std::chrono_literals;
using ksim::ViolationKind;
using ksim::testing::MachineTest;
using ksim::testing::Relative;

// Without a time-out it passes a null pointer, which waits without limit, and `value` is left
// unset and unused. A given duration becomes a relative time.
NTSTATUS WaitFor(PVOID object, std::optional<ksim::Duration> timeout) {
  LARGE_INTEGER value;
  if (timeout) value = Relative(*timeout);
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, timeout ? &value : nullptr);
}

// A zero time-out answers at once, but success is still a real wait: it resets a synchronization
// event and acquires a mutex.
NTSTATUS Poll(PVOID object) { return WaitFor(object, ksim::Duration(0)); }

// Two threads wait (1 s time-outs) on an event that is then set once.
struct EventRelease {
  const char* name;
  EVENT_TYPE type;
  // How many of the two waiters the single set lets go; the rest must time out.
  int released;
  // The state both right after the set and after both threads have ended.
  LONG state_after;
};

class EventReleaseTest : public MachineTest, public ::testing::WithParamInterface<EventRelease> {};

TEST_P(EventReleaseTest, OneSetReleasesTheWaitersTheTypeSays) {
  KEVENT event;
  KeInitializeEvent(&event, GetParam().type, FALSE);
  std::atomic<int> released{0};
  std::atomic<int> timed_out{0};
  for (int i = 0; i < 2; ++i) {
    StartThread("waiter", [&] {
      const NTSTATUS status = WaitFor(&event, 1s);
      // The conditional picks the counter to increment; anything but success counts as timed out.
      ++(status == STATUS_SUCCESS ? released : timed_out);
    });
  }
  // If the set came before the waits, a synchronization event would read 1 afterwards instead of
  // the expected 0.
  machine().RunUntilIdle();  // both wait now
  EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 0);
  EXPECT_EQ(KeReadStateEvent(&event), GetParam().state_after);
  JoinThreads();  // a waiter left over times out at 1 s
  EXPECT_EQ(released.load(), GetParam().released);
  EXPECT_EQ(timed_out.load(), 2 - GetParam().released);
  EXPECT_EQ(KeReadStateEvent(&event), GetParam().state_after);
}

// A synchronization event gives its set to one waiter and reads 0, while a notification event
// releases both and stays at 1.
INSTANTIATE_TEST_SUITE_P(Types, EventReleaseTest,
                         ::testing::Values(EventRelease{"Synchronization", SynchronizationEvent, 1, 0},
                                           EventRelease{"Notification", NotificationEvent, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls on one event in turn and what each answers: S set, R reset, C clear (answers
// 0), r read the state, P poll, W wait 10 ms.
struct EventSteps {
  const char* name;
  EVENT_TYPE type;
  BOOLEAN initial;
  const char* steps;
  // One answer per letter of `steps`. States and wait statuses share the list, and a successful
  // wait is 0 just like a reset state, so read each with its letter.
  std::vector<LONG> answers;
};

class EventStepsTest : public MachineTest, public ::testing::WithParamInterface<EventSteps> {};

TEST_P(EventStepsTest, AnswersEachCall) {
  const EventSteps& c = GetParam();
  KEVENT event;
  KeInitializeEvent(&event, c.type, c.initial);
  std::vector<LONG> answers;
  int waits = 0;
  for (const char* step = c.steps; *step; ++step) {
    switch (*step) {
      case 'S': answers.push_back(KeSetEvent(&event, 0, FALSE)); break;
      case 'R': answers.push_back(KeResetEvent(&event)); break;
      case 'C': KeClearEvent(&event); answers.push_back(0); break;
      case 'r': answers.push_back(KeReadStateEvent(&event)); break;
      case 'P': answers.push_back(Poll(&event)); break;
      // Each W is counted as 10 ms in the check of the clock below, so the cases use it only where
      // the event is reset and the wait runs its full time.
      case 'W': answers.push_back(WaitFor(&event, 10ms)); ++waits; break;
    }
  }
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(machine().Now(), waits * 10ms);  // polls take no time, each timed wait its 10 ms
}

constexpr LONG kOk = STATUS_SUCCESS;
constexpr LONG kTimeout = STATUS_TIMEOUT;

// In "SSPP" the first set answers 0 and the second 1. The event remembers being set, not how
// often, so the first poll takes it and the second times out.
INSTANTIATE_TEST_SUITE_P(
    Events, EventStepsTest,
    ::testing::Values(
        EventSteps{"NotificationStaysSet", NotificationEvent, FALSE, "PSSPPRRW",
                   {kTimeout, 0, 1, kOk, kOk, 1, 0, kTimeout}},
        EventSteps{"SynchronizationIsResetByTheWait", SynchronizationEvent, FALSE, "SrPrPW",
                   {0, 1, kOk, 0, kTimeout, kTimeout}},
        EventSteps{"SynchronizationStartingSet", SynchronizationEvent, TRUE, "rRP", {1, 1, kTimeout}},
        EventSteps{"NotificationStartingSetThenCleared", NotificationEvent, TRUE, "PrCrW", {kOk, 1, 0, 0, kTimeout}},
        EventSteps{"SetWhileSetAnswersOne", SynchronizationEvent, FALSE, "SSPP", {0, 1, kOk, kTimeout}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, ThreadObjectIsSignalledWhenItsThreadEnds) {
  KEVENT go;
  KeInitializeEvent(&go, NotificationEvent, FALSE);
  // The worker waits without limit, so it cannot end before `go` is set and both waits on its
  // thread object must time out first.
  ksim::HostThread& worker = StartThread("worker", [&] { WaitFor(&go, std::nullopt); });
  EXPECT_EQ(Poll(worker.object()), STATUS_TIMEOUT);
  EXPECT_EQ(WaitFor(worker.object(), 5ms), STATUS_TIMEOUT);
  KeSetEvent(&go, 0, FALSE);
  EXPECT_EQ(WaitFor(worker.object(), std::nullopt), STATUS_SUCCESS);
  EXPECT_EQ(Poll(worker.object()), STATUS_SUCCESS);  // and stays so
}

// A mutex acquired n times and released m times: each release answers the state before
// it (1 - depth), and another thread can take it only once every acquisition is given up.
struct MutexCase {
  int acquisitions;
  // At most `acquisitions`; the test gives back the remainder itself.
  int releases;
};

class KernelMutexTest : public MachineTest, public ::testing::WithParamInterface<MutexCase> {};

TEST_P(KernelMutexTest, IsRecursiveAndFreeOnlyAfterTheLastRelease) {
  const auto [acquisitions, releases] = GetParam();
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  for (int i = 0; i < acquisitions; ++i) ASSERT_EQ(WaitFor(&mutex, std::nullopt), STATUS_SUCCESS);
  // With three acquisitions the state is -2, so the releases answer -2, -1 and 0 in turn.
  for (int i = 0; i < releases; ++i) EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 1 - (acquisitions - i));
  NTSTATUS other = STATUS_PENDING;
  StartThread("other", [&] {
    other = Poll(&mutex);
    // The thread must give the mutex back, since ending while owning it is recorded as a
    // violation.
    if (other == STATUS_SUCCESS) KeReleaseMutex(&mutex, FALSE);
  });
  JoinThreads();
  EXPECT_EQ(other, releases == acquisitions ? STATUS_SUCCESS : STATUS_TIMEOUT);
  // Only the owning thread can do this, so it happens here in the test body; afterwards the state
  // is back at 1, which means free.
  for (int i = releases; i < acquisitions; ++i) KeReleaseMutex(&mutex, FALSE);
  EXPECT_EQ(mutex.Header.SignalState, 1);
}

// Depths 1 and 3, each once fully released and once with one acquisition left, when the other
// thread's poll must time out.
INSTANTIATE_TEST_SUITE_P(Depths, KernelMutexTest,
                         ::testing::Values(MutexCase{1, 1}, MutexCase{1, 0}, MutexCase{3, 2}, MutexCase{3, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.acquisitions) + "Acquired" +
                                  std::to_string(info.param.releases) + "Released";
                         });

// Two events fix the order: the holder owns the mutex before "next" starts, and "next" is queued
// before the holder may end. The holder then returns without releasing, on purpose.
TEST_F(MachineTest, ThreadEndingWithAMutexRecordsItAndTheNextWaiterGetsItAbandoned) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  KEVENT held, go;
  KeInitializeEvent(&held, NotificationEvent, FALSE);
  KeInitializeEvent(&go, NotificationEvent, FALSE);
  StartThread("holder", [&] {
    WaitFor(&mutex, std::nullopt);
    KeSetEvent(&held, 0, FALSE);
    WaitFor(&go, std::nullopt);
  });
  WaitFor(&held, std::nullopt);
  NTSTATUS waited = STATUS_PENDING;
  StartThread("next", [&] {
    waited = WaitFor(&mutex, std::nullopt);
    // An abandoned mutex still belongs to the waiter that got it; without this release a second
    // violation would spoil the count below.
    KeReleaseMutex(&mutex, FALSE);
  });
  machine().RunUntilIdle();  // "next" is queued on the mutex
  KeSetEvent(&go, 0, FALSE);
  JoinThreads();
  EXPECT_EQ(waited, STATUS_ABANDONED);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_EQ(violations[0].kind, ViolationKind::kLock);
}

// The refused release answers the current state, 1, and leaves the mutex free: the poll can then
// acquire it, and the proper release answers 0.
TEST_F(MachineTest, ReleaseOfAMutexNotOwnedRecordsItAndChangesNothing) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 1);
  EXPECT_EQ(TakeViolations().size(), 1u);
  EXPECT_EQ(Poll(&mutex), STATUS_SUCCESS);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
}

}  // namespace
