/*
 * Checks how kernel threads share the machine's virtual processors and how the kernel calls police
 * the interrupt level they run at. The fixture tests run kernel calls on the test's own thread or
 * on threads they start, and compare the levels, processor numbers and statuses answered. Two
 * parameterized suites each feed a table of small calls to one test body. Expected misuse is
 * collected with TakeViolations, while a test that does not take the log relies on its staying
 * empty. The chaos test builds its own machines instead, because it needs two runs from one seed.
 */
#include "platform/ksim/core/vcpu_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using namespace std::chrono_literals;
using ksim::ViolationKind;
using ksim::testing::MachineTest;
using ksim::testing::Relative;

class TwoProcessorTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    // Eight threads on two processors keep the raises contended: at most two can be at
    // DISPATCH_LEVEL at a time, and the others must wait for a processor.
    profile.processors = 2;
    return profile;
  }
};

// Every section at DISPATCH_LEVEL claims its processor's owner word; a second holder of
// one processor would find the word taken.
TEST_F(TwoProcessorTest, EightThreadsNeverShareAProcessorAtDispatch) {
  constexpr int kThreads = 8;
  constexpr int kSections = 100'000;
  // Zero means free, which is why the thread numbers below start at 1.
  std::atomic<int> owners[2] = {0, 0};
  std::atomic<int> shared{0};
  std::atomic<int> moved{0};
  for (int t = 1; t <= kThreads; ++t) {
    StartThread("raiser", [&, t] {
      for (int i = 0; i < kSections; ++i) {
        KIRQL old_irql;
        KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
        const ULONG processor = KeGetCurrentProcessorNumber();
        // Reset in every section, because a failed compare_exchange overwrites it with the owner
        // it found.
        int free = 0;
        // The range test comes first: a number above 1 counts as a failure and must not index the
        // array.
        if (processor > 1 || !owners[processor].compare_exchange_strong(free, t)) ++shared;
        // The number must hold until the level is lowered; code that indexes per-processor data at
        // DISPATCH_LEVEL depends on that.
        if (KeGetCurrentProcessorNumber() != processor) ++moved;
        // Cleared before lowering, since the next thread may take the processor as soon as it is
        // given up and would find a stale owner.
        if (processor <= 1) owners[processor].store(0);
        KeLowerIrql(old_irql);
      }
    });
  }
  JoinThreads();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(moved.load(), 0);
}

// Threads that call the kernel one after another are dealt home processors round robin;
// below DISPATCH the processor number is the home, which an uncontended raise takes.
TEST_F(MachineTest, PassiveThreadsAnswerTheirHomeProcessor) {
  std::set<ULONG> homes;
  for (int t = 0; t < 4; ++t) {
    // The starting values match neither each other nor a processor from 0 to 3, so a thread that
    // never ran fails the comparisons.
    ULONG passive = 99, again = 99, dispatch = 98;
    StartThread("caller", [&] {
      passive = KeGetCurrentProcessorNumber();
      KIRQL old_irql;
      KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
      dispatch = KeGetCurrentProcessorNumber();
      KeLowerIrql(old_irql);
      again = KeGetCurrentProcessorNumber();
    });
    // Joined inside the loop, so the callers never overlap and no other caller competes for the
    // home processor.
    JoinThreads();
    EXPECT_EQ(passive, dispatch);
    EXPECT_EQ(passive, again);
    homes.insert(passive);
  }
  // Four insertions that give four members prove that no home was dealt twice; which thread got
  // which is left open.
  EXPECT_EQ(homes, (std::set<ULONG>{0, 1, 2, 3}));
}

// Each raise answers the level it left (0, then 1), while a single lower may skip levels and goes
// from 2 straight to 0.
TEST_F(MachineTest, IrqlFollowsRaisesAndLowers) {
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(KfRaiseIrql(APC_LEVEL), PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
  EXPECT_EQ(KeRaiseIrqlToDpcLevel(), APC_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// A 10 ms wait and a 10 ms delay: legal at PASSIVE_LEVEL, each one violation at DISPATCH.
struct TimedCall {
  const char* name;
  std::function<NTSTATUS()> call;
  // The same status is expected at both levels: the violation is recorded, but the call still
  // carries on to its usual end.
  NTSTATUS answer;
};

class TimedCallTest : public MachineTest, public ::testing::WithParamInterface<TimedCall> {};

TEST_P(TimedCallTest, IsLegalAtPassiveAndOneViolationAtDispatch) {
  EXPECT_EQ(GetParam().call(), GetParam().answer);
  EXPECT_TRUE(machine().Violations().empty());
  // Exact, because the virtual clock starts at zero and jumps right to the deadline instead of
  // running past it.
  EXPECT_EQ(machine().Now(), 10ms);

  KIRQL old_irql;
  KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
  EXPECT_EQ(GetParam().call(), GetParam().answer);
  KeLowerIrql(old_irql);
  // Taking the violations also empties the log, which the fixture expects to find empty.
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::kIrql);
}

// At namespace scope, so the captureless lambda below can name it.
KEVENT never_set;

INSTANTIATE_TEST_SUITE_P(Calls, TimedCallTest,
                         ::testing::Values(
                             TimedCall{"WaitOnAnEvent",
                                       [] {
                                         // Initialized on each call, as the test body runs the
                                         // call twice and the event must be unsignaled both times.
                                         KeInitializeEvent(&never_set, NotificationEvent, FALSE);
                                         LARGE_INTEGER timeout = Relative(10ms);
                                         return KeWaitForSingleObject(&never_set, Executive, KernelMode, FALSE,
                                                                      &timeout);
                                       },
                                       STATUS_TIMEOUT},
                             TimedCall{"Delay",
                                       [] {
                                         LARGE_INTEGER interval = Relative(10ms);
                                         return KeDelayExecutionThread(KernelMode, FALSE, &interval);
                                       },
                                       STATUS_SUCCESS}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each misuse records exactly one violation of its kind and leaves the caller at the
// level it was.
struct Misuse {
  const char* name;
  std::function<void()> act;
  ViolationKind kind;
  // The level expected right after the act, before the test body lowers it again.
  KIRQL irql_after;
};

class MisuseTest : public MachineTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(MisuseTest, RecordsOneViolation) {
  GetParam().act();
  EXPECT_EQ(KeGetCurrentIrql(), GetParam().irql_after);
  const auto violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_EQ(violations[0].kind, GetParam().kind);
  // The RaiseToALowerLevel row ends at DISPATCH_LEVEL, so the thread is brought back down before
  // the fixture finishes.
  KeLowerIrql(PASSIVE_LEVEL);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MisuseTest,
    ::testing::Values(Misuse{"LowerToAHigherLevel", [] { KeLowerIrql(APC_LEVEL); }, ViolationKind::kIrql, PASSIVE_LEVEL},
                      Misuse{"RaiseToALowerLevel",
                             [] {
                               // This raise is legal and goes from 0 to 2. The next one asks for 1
                               // and is refused, so the level stays at 2, the row's irql_after.
                               KfRaiseIrql(DISPATCH_LEVEL);
                               KfRaiseIrql(APC_LEVEL);
                             },
                             ViolationKind::kIrql, DISPATCH_LEVEL},
                      Misuse{"ReleaseAnUnheldSpinLock",
                             [] {
                               KSPIN_LOCK lock;
                               KeInitializeSpinLock(&lock);
                               KfReleaseSpinLock(&lock, PASSIVE_LEVEL);
                             },
                             ViolationKind::kLock, PASSIVE_LEVEL},
                      Misuse{"AbsoluteTimeout",
                             [] {
                               KEVENT event;
                               KeInitializeEvent(&event, NotificationEvent, FALSE);
                               LARGE_INTEGER absolute;
                               // A positive value is an absolute time in the kernel's convention;
                               // relative timeouts are negative.
                               absolute.QuadPart = 1'000'000;
                               KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &absolute);
                             },
                             ViolationKind::kWait, PASSIVE_LEVEL},
                      Misuse{"WaitOnWhatIsNoObject",
                             [] {
                               // Never passed to KeInitializeEvent, so it carries no valid object
                               // header. The zero timeout below asks for a poll and not a lasting
                               // wait.
                               KEVENT zeroed{};
                               LARGE_INTEGER poll{};
                               KeWaitForSingleObject(&zeroed, Executive, KernelMode, FALSE, &poll);
                             },
                             ViolationKind::kWait, PASSIVE_LEVEL}),
    [](const auto& info) { return std::string(info.param.name); });

// A poll at DISPATCH_LEVEL cannot block, so it is legal.
TEST_F(MachineTest, PollAtDispatchIsLegal) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  LARGE_INTEGER poll{};
  KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  // An unsignaled event and a zero timeout answer STATUS_TIMEOUT at once. Legality is proved by
  // the log, which this test leaves for the fixture to find empty.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
  KeLowerIrql(old_irql);
}

// With the chaos option a thread's home moves between sections, the same way for the
// same seed, so per-processor code meets every processor.
TEST(ChaosTest, RedealsHomeProcessorsFromTheSeed) {
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.chaos_seed = 7;
  // Every run builds a new machine, so the seeded sequence starts over and two runs can be
  // compared.
  auto visits = [&profile] {
    ksim::Machine machine(profile);
    std::vector<ULONG> processors;
    ksim::HostThread wanderer("wanderer", [&] {
      for (int i = 0; i < 64; ++i) {
        KIRQL old_irql = KeRaiseIrqlToDpcLevel();
        processors.push_back(KeGetCurrentProcessorNumber());
        KeLowerIrql(old_irql);
      }
    });
    wanderer.Join();
    // There is no fixture here to check the log, so each run does it before its machine goes away.
    EXPECT_TRUE(machine.Violations().empty());
    return processors;
  };
  const std::vector<ULONG> first = visits();
  // 64 sections are enough for this seed to reach all four processors of the standard profile.
  EXPECT_EQ(std::set<ULONG>(first.begin(), first.end()).size(), 4u);
  EXPECT_EQ(visits(), first);
}

}  // namespace
