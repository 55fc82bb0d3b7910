/*
 * Exercises the thread calls against real threads, events and a child process. Gated threads block
 * on an event, so a test decides when they end; the queued-call tests use a real handle of the
 * waiting thread and count or list the calls that ran. Those tests share calls_ran and call_order,
 * and each resets the one it uses before queuing anything. Many tests first set the last error to
 * 0xdeadbeef: a success must leave that value alone, and a failure must replace it.
 */
#include "platform/win32/threads.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/waits.h"

namespace {

using Handle = vqwin::testing::ScopedHandle;

// A thread that reports its id, then waits for `go` and returns `code`.
struct Gated {
  // Borrowed from the test, which has to keep the event open until the thread has passed its wait.
  HANDLE go;
  DWORD code;
  std::atomic<DWORD> seen_id{0};
  std::atomic<bool> ran{false};
};

DWORD gated_entry(void* parameter) {
  auto* g = static_cast<Gated*>(parameter);
  g->seen_id = GetCurrentThreadId();
  WaitForSingleObject(g->go, INFINITE);
  // Copied out before `ran` is set, since `g` may be gone afterwards and the return must not read
  // it.
  DWORD code = g->code;
  g->ran = true;  // the last touch: the test may drop `g` once it sees this
  return code;
}

TEST(Threads, ExitCodeIsStillActiveUntilTheEntryReturns) {
  // Manual reset, initially unsignalled: the entry cannot return before SetEvent, so the
  // STILL_ACTIVE and time-out checks below do not race with it.
  Handle go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Gated gated{go, 42};
  DWORD id = 0;
  SetLastError(0xdeadbeef);
  Handle thread = CreateThread(nullptr, 0, gated_entry, &gated, 0, &id);
  ASSERT_TRUE(thread);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

  ASSERT_TRUE(SetEvent(go));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  // The same handle that gave STILL_ACTIVE now gives the entry's value, so the object has outlived
  // its thread.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(gated.seen_id, id);  // the id CreateThread gave is the thread's own
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST(Threads, AThreadWhoseHandleIsClosedRunsOn) {
  Handle go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Gated gated{go, 7};
  HANDLE thread = CreateThread(nullptr, 0, gated_entry, &gated, 0, nullptr);  // id not wanted
  ASSERT_TRUE(thread);
  // Closes the sole handle while the entry is still blocked; the thread has to go on with the
  // reference it holds itself.
  ASSERT_TRUE(CloseHandle(thread));
  ASSERT_TRUE(SetEvent(go));
  // Without a handle there is nothing to wait on, so the flag is polled: up to 5000 sleeps of 1
  // ms, at least five seconds before giving up.
  for (int i = 0; i < 5000 && !gated.ran; ++i) Sleep(1);
  EXPECT_TRUE(gated.ran);
}

DWORD throwing_entry(void*) { throw std::runtime_error("escapes the entry"); }

TEST(Threads, AnExceptionEndsOnlyItsThread) {
  Handle thread = CreateThread(nullptr, 0, throwing_entry, nullptr, 0, nullptr);
  ASSERT_TRUE(thread);
  // Shows that the end is signalled on the exception path too; if it were not, this wait would
  // hang.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, vqwin::kThreadExceptionExitCode);
}

DWORD stack_hungry_entry(void*) {
  // 16 MiB on the stack: more than the default, less than the 32 MiB asked for.
  volatile char big[16 << 20];
  // Writing the first and the last byte touches both ends of the array, and volatile keeps the
  // compiler from dropping the accesses. On a stack that grows downwards, big[0] lies deepest and
  // would fault if the larger size had been ignored.
  big[0] = 1;
  big[sizeof big - 1] = 2;
  // 1 + 2 gives the exit code 3 that the test expects.
  return big[0] + big[sizeof big - 1];
}

TEST(Threads, ALargerStackIsHonoured) {
  // 32 << 20 is 33,554,432 bytes, twice the array, which leaves room for the other frames.
  Handle thread = CreateThread(nullptr, 32 << 20, stack_hungry_entry, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 3u);
}

DWORD zero_entry(void*) { return 0; }

TEST(Threads, BadArgumentsGiveTheWindowsErrors) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0xdeadbeef);
  // The entry is valid here, so the flag alone must cause the refusal.
  EXPECT_EQ(CreateThread(nullptr, 0, zero_entry, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  Handle event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 99;
  // Three kinds of wrong handle: null, a number that is no open handle, and an open handle to an
  // object that is not a thread.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x888), event.get()}) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Still the starting value: a failed call must not write to its output.
  EXPECT_EQ(code, 99u);
  // A real thread this time, so that the null output pointer is the one thing wrong.
  Handle thread = CreateThread(nullptr, 0, zero_entry, nullptr, 0, nullptr);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Threads, TheCurrentThreadPseudoHandle) {
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)));
  DWORD code = 0;
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A thread never ends while it waits on itself.
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 10), WAIT_TIMEOUT);
  // Neither call may disturb the last error, although the wait times out.
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST(Threads, ThreadIdIsGettidOfEachThread) {
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(syscall(SYS_gettid)));
  // Different starting values, so the comparison below cannot pass if the thread assigned neither.
  DWORD other = 0, other_gettid = 1;
  // A std::thread on purpose: the id must also be right for threads that CreateThread did not
  // start. The join makes the plain variables readable afterwards.
  std::thread([&] {
    other = GetCurrentThreadId();
    other_gettid = static_cast<DWORD>(syscall(SYS_gettid));
  }).join();
  EXPECT_EQ(other, other_gettid);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(Threads, AForkedChildHasItsOwnThreadId) {
  // Also fills the parent's cached id before the child starts. Without this the child could find
  // an empty cache, and the test would not show that a stale one is dropped.
  DWORD parent = GetCurrentThreadId();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  vqwin::testing::HostChild child([&] {
    DWORD ids[2] = {GetCurrentThreadId(), static_cast<DWORD>(syscall(SYS_gettid))};
    // The child has its own copy of memory, so its two ids come back through the pipe.
    ssize_t n = write(fds[1], ids, sizeof ids);
    return n == sizeof ids ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  DWORD ids[2] = {0, 0};
  EXPECT_EQ(read(fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(child.wait(), 0);
  // Cached id and kernel id agree in the child, and the next check shows that they are not the
  // parent's.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], parent);
}

TEST(Threads, SleepReturns) {
  // No duration is measured; the test checks that the yielding and the timed form both come back.
  Sleep(0);
  Sleep(5);
}

}  // namespace

namespace {

std::atomic<int> calls_ran{0};
std::vector<ULONG_PTR> call_order;  // written only by the thread the calls run on

void count_call(ULONG_PTR) { ++calls_ran; }
void note_call(ULONG_PTR parameter) { call_order.push_back(parameter); }

// Queues count_call to `thread` from another thread once `delay` passed.
std::thread queue_later(HANDLE thread, std::chrono::milliseconds delay) {
  // Captures by value, because the function's parameters are gone by the time the thread runs. The
  // caller joins the thread before it closes the handle.
  return std::thread([=] {
    std::this_thread::sleep_for(delay);
    EXPECT_NE(QueueUserAPC(count_call, thread, 0), 0u);
  });
}

// A real handle of the calling thread, for other threads to queue calls to.
HANDLE this_thread_handle() {
  // The caller owns the result and has to close it. GetCurrentThread() itself would not do, as it
  // would name whichever thread used it.
  HANDLE handle = nullptr;
  EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  return handle;
}

}  // namespace

TEST(QueuedCalls, RunOnlyInAnAlertableWaitOfTheirThread) {
  calls_ran = 0;
  vqwin::testing::ScopedHandle self = this_thread_handle();
  vqwin::testing::ScopedHandle event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE handles[1] = {event.get()};
  std::thread queuer = queue_later(self, std::chrono::milliseconds(0));
  // Joined before the first wait, so the call is certainly pending during the waits that must not
  // run it.
  queuer.join();
  EXPECT_EQ(WaitForMultipleObjectsEx(1, handles, FALSE, 50, FALSE), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  EXPECT_EQ(calls_ran, 0);
  // The call is already queued, so this returns at once; 30 seconds is merely the limit for a
  // failing run.
  EXPECT_EQ(WaitForMultipleObjectsEx(1, handles, FALSE, 30000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(calls_ran, 1);
  EXPECT_EQ(SleepEx(0, TRUE), 0u);  // nothing left to run
  EXPECT_EQ(calls_ran, 1);
}

TEST(QueuedCalls, ACallQueuedDuringTheWaitEndsIt) {
  calls_ran = 0;
  vqwin::testing::ScopedHandle self = this_thread_handle();
  vqwin::testing::ScopedHandle event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The delay lets the wait begin first. Should the call arrive earlier, the wait finds it queued
  // and the results are the same.
  std::thread queuer = queue_later(self, std::chrono::milliseconds(50));
  EXPECT_EQ(WaitForSingleObjectEx(event, 30000, TRUE), WAIT_IO_COMPLETION);
  // Needed before the reassignment below: assigning to a std::thread that is still joinable
  // terminates the program.
  queuer.join();
  EXPECT_EQ(calls_ran, 1);
  queuer = queue_later(self, std::chrono::milliseconds(50));
  EXPECT_EQ(SleepEx(5000, TRUE), WAIT_IO_COMPLETION);
  queuer.join();
  EXPECT_EQ(calls_ran, 2);
}

TEST(QueuedCalls, RunInQueueOrderOnTheThreadOfTheDuplicatedHandle) {
  call_order.clear();
  HANDLE worker_handle = nullptr;
  std::atomic<bool> have_handle{false};
  std::atomic<bool> all_queued{false};
  std::atomic<DWORD> result{0};
  std::atomic<DWORD> ran_on{0};
  std::thread worker([&] {
    // Made on the worker, since duplicating the pseudo-handle yields the thread that asks. Storing
    // the flag afterwards publishes the plain variable to the test thread.
    worker_handle = this_thread_handle();
    have_handle = true;
    have_handle.notify_all();
    // An alertable wait runs what is queued when it starts and returns: all three first.
    all_queued.wait(false);
    result = SleepEx(30000, TRUE);
    ran_on = GetCurrentThreadId();
  });
  have_handle.wait(false);
  for (ULONG_PTR i = 1; i <= 3; ++i) EXPECT_NE(QueueUserAPC(note_call, worker_handle, i), 0u);
  all_queued = true;
  all_queued.notify_all();
  worker.join();
  EXPECT_EQ(result, WAIT_IO_COMPLETION);
  // The parameters double as sequence numbers, and the join makes the vector readable here.
  EXPECT_EQ(call_order, (std::vector<ULONG_PTR>{1, 2, 3}));
  EXPECT_TRUE(CloseHandle(worker_handle));
  SetLastError(0);
  EXPECT_EQ(QueueUserAPC(nullptr, GetCurrentThread(), 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WaitForSeveral, TheLowestSignalledEventIsAnsweredAndAPulseReachesTheWait) {
  vqwin::testing::ScopedHandle first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  vqwin::testing::ScopedHandle second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handles[2] = {first.get(), second.get()};
  // The second event is set first, so an answer of index 0 shows that position in the array
  // decides, not the order of signalling.
  ASSERT_TRUE(SetEvent(second));
  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForMultipleObjectsEx(2, handles, FALSE, 0, FALSE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjectsEx(2, handles, FALSE, 0, FALSE), WAIT_OBJECT_0 + 1);  // auto reset took the first
  // This event has manual reset and would otherwise end the next wait at once, before any pulse.
  ASSERT_TRUE(ResetEvent(second));

  // Differs from every result expected here, so `result` also serves as the sign that the wait has
  // ended.
  constexpr DWORD kWaiting = 0xFFFF;
  std::atomic<DWORD> result{kWaiting};
  std::thread waiter([&] { result = WaitForMultipleObjectsEx(2, handles, FALSE, 30000, FALSE); });
  // The pulse is lost if it comes before the wait: pulse until it has ended.
  while (result == kWaiting) {
    PulseEvent(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // a pulse leaves it unsignalled
}

TEST(ThreadPriority, IdleRunsTheThreadUnderTheIdlePolicy) {
  std::atomic<int> policy{-1};
  std::atomic<int> recorded{0};
  // Uses a thread of its own, because the system may refuse the way back from idle; the policy
  // then disappears with the worker and does not slow the remaining tests.
  std::thread worker([&] {
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
    // An argument of 0 means the calling thread, so this reads the policy the kernel really
    // applies.
    policy = sched_getscheduler(0);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));  // recorded only
    recorded = GetThreadPriority(GetCurrentThread());
  });
  worker.join();
  EXPECT_EQ(policy, SCHED_IDLE);
  // Holds whether or not the system let the thread leave the idle policy, since the request is
  // recorded either way.
  EXPECT_EQ(recorded, THREAD_PRIORITY_HIGHEST);
}
