/*
 * Checks the event and gate calls, which work on one object kind: an opened gate lets waiters pass
 * until it is closed, while a signal on an event releases only those waiting at that moment. Calls
 * that may block run on worker threads and return their results through futures, so the main
 * thread can see that a call is still waiting before it releases it. The fixture gives each test a
 * new unsignalled event and gate and destroys them afterwards, so waiters have to be released
 * before a test ends.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"
#include "platform/win32/events.h"

namespace {

using vq::core::testing::finishes;
using vq::core::testing::still_blocked;
using vq::core::testing::WorkerThread;

// Put into the thread's last error before a call, so that the later check shows the call itself
// set the code.
constexpr DWORD kUntouched = 0xdeadbeef;

class CoreEventGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VQEventCreate("event", 0, &event_), 0);
    ASSERT_EQ(VQGateCreate("gate", 0, &gate_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(VQEventDestroy(event_), 0);
    EXPECT_EQ(VQGateDestroy(gate_), 0);
  }

  // Pulses until `waiting` has passed: a pulse that comes before the waiter waits is
  // lost, and nothing tells when the waiter has started waiting.
  template <class T>
  void pulse_until_done(std::future<T>& waiting) {
    // At most 3000 rounds of 10 ms, about 30 seconds, so a waiter that is never released fails the
    // test instead of hanging it. Waiting before each pulse means a finished waiter causes no
    // further one.
    for (int i = 0; i < 3000 && waiting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
      ASSERT_EQ(VQEventSignal(event_), 0);
    }
    ASSERT_TRUE(finishes(waiting));
  }

  VQHANDLE event_ = VQ_NO_HANDLE;
  VQHANDLE gate_ = VQ_NO_HANDLE;
};

TEST_F(CoreEventGateTest, BothStartUnsignalledAndTimeOut) {
  // Both handles go through both families of timed wait, which must treat them alike.
  for (VQHANDLE handle : {event_, gate_}) {
    EXPECT_EQ(VQEventTimedWait(handle, 0), VQ_E_TIMEOUT);
    EXPECT_EQ(VQGateTimedWait(handle, 0), VQ_E_TIMEOUT);
    EXPECT_EQ(VQGateTimedWait(handle, 20), VQ_E_TIMEOUT);
  }
  EXPECT_EQ(VQGateTryWait(gate_), E_FAIL);
}

TEST_F(CoreEventGateTest, SignalWithNobodyWaitingIsLost) {
  EXPECT_EQ(VQEventSignal(event_), 0);
  // The pulse has already put the event back to unsignalled, so even a wait that starts right
  // after it finds nothing.
  EXPECT_EQ(VQEventTimedWait(event_, 0), VQ_E_TIMEOUT);

  WorkerThread waiter;
  auto waited = waiter.post([&] { return VQEventWait(event_); });
  EXPECT_TRUE(still_blocked(waited));
  pulse_until_done(waited);
  EXPECT_EQ(waited.get(), 0);
}

TEST_F(CoreEventGateTest, SignalReleasesWaitersAndLeavesTheEventUnsignalled) {
  std::vector<std::unique_ptr<WorkerThread>> waiters;
  std::vector<std::future<VQRESULT>> waited;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<WorkerThread>());
    waited.push_back(waiters.back()->post([&, i] {
      // Covers three ways to wait: without a limit, with INFINITE as the time-out, and with 60
      // seconds. `i` is captured by value because the loop moves on while the worker runs.
      return i == 0 ? VQEventWait(event_) : VQEventTimedWait(event_, i == 1 ? INFINITE : 60000);
    }));
  }
  for (auto& w : waited) {
    // One pulse can release several waiters; for those already finished the helper returns without
    // pulsing again.
    pulse_until_done(w);
    EXPECT_EQ(w.get(), 0);
  }
  EXPECT_EQ(VQEventTimedWait(event_, 0), VQ_E_TIMEOUT);
}

TEST_F(CoreEventGateTest, OpenGateLetsEveryWaiterPassUntilClosed) {
  WorkerThread waiter;
  auto early = waiter.post([&] { return VQGateWait(gate_); });
  EXPECT_TRUE(still_blocked(early));
  EXPECT_EQ(VQGateOpen(gate_), 0);
  ASSERT_TRUE(finishes(early));
  EXPECT_EQ(early.get(), 0);

  // Try-wait does not close it; later waits pass at once.
  EXPECT_EQ(VQGateTryWait(gate_), 0);
  EXPECT_EQ(VQGateTryWait(gate_), 0);
  EXPECT_EQ(VQGateWait(gate_), 0);
  EXPECT_EQ(VQGateTimedWait(gate_, 0), 0);
  // The open state belongs to the gate and not to the thread that opened it, so another thread
  // passes as well.
  EXPECT_EQ(waiter.run([&] { return VQGateTimedWait(gate_, 0); }), 0);
  EXPECT_EQ(VQGateOpen(gate_), 0);  // opening an open gate is harmless

  EXPECT_EQ(VQGateClose(gate_), 0);
  EXPECT_EQ(VQGateTryWait(gate_), E_FAIL);
  EXPECT_EQ(VQGateTimedWait(gate_, 0), VQ_E_TIMEOUT);
  EXPECT_EQ(VQGateClose(gate_), 0);
}

TEST_F(CoreEventGateTest, AllOnesTimeOutWaitsWithoutLimit) {
  WorkerThread waiter;
  // If the value were taken as -1 and cut to 0, the call would time out at once and the next check
  // would fail.
  auto waited = waiter.post([&] { return VQGateTimedWait(gate_, 0xFFFFFFFF); });
  EXPECT_TRUE(still_blocked(waited));
  EXPECT_EQ(VQGateOpen(gate_), 0);
  ASSERT_TRUE(finishes(waited));
  EXPECT_EQ(waited.get(), 0);
}

TEST_F(CoreEventGateTest, EventsAndGatesAreOneKind) {
  // Opened through the gate call, the event stays signalled after a wait, unlike after a pulse,
  // until the gate call closes it.
  EXPECT_EQ(VQGateOpen(event_), 0);
  EXPECT_EQ(VQEventWait(event_), 0);
  EXPECT_EQ(VQEventTimedWait(event_, 0), 0);
  EXPECT_EQ(VQGateTryWait(event_), 0);
  EXPECT_EQ(VQGateClose(event_), 0);
  EXPECT_EQ(VQEventTimedWait(event_, 0), VQ_E_TIMEOUT);
}

// Never named, whatever the flags: two objects of one name stay apart and the stand-in
// knows no event of that name.
TEST(CoreEventGateNameTest, NamesNeverReachTheOperatingSystem) {
  VQHANDLE first = VQ_NO_HANDLE;
  VQHANDLE second = VQ_NO_HANDLE;
  ASSERT_EQ(VQGateCreate("same", VQ_SEMAPHORE_CROSS_PROCESS, &first), 0);
  ASSERT_EQ(VQEventCreate("same", 0xFFFFFFFF, &second), 0);
  EXPECT_EQ(VQGateOpen(first), 0);
  // Opening the first object leaves the second closed, so the shared name did not join them.
  EXPECT_EQ(VQGateTryWait(second), E_FAIL);
  for (const char16_t* name : {u"same", u"SEM:same"}) {
    SetLastError(kUntouched);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(VQGateDestroy(first), 0);
  EXPECT_EQ(VQEventDestroy(second), 0);

  VQHANDLE unnamed = VQ_NO_HANDLE;
  ASSERT_EQ(VQEventCreate(nullptr, 0, &unnamed), 0);
  EXPECT_EQ(VQEventDestroy(unnamed), 0);
}

TEST(CoreEventGateHandleTest, NoObjectHandlesAnswerEHandle) {
  for (VQHANDLE bad : {static_cast<VQHANDLE>(nullptr), VQ_NO_HANDLE}) {
    EXPECT_EQ(VQEventWait(bad), E_HANDLE);
    EXPECT_EQ(VQEventTimedWait(bad, 0), E_HANDLE);
    EXPECT_EQ(VQEventSignal(bad), E_HANDLE);
    EXPECT_EQ(VQGateWait(bad), E_HANDLE);
    EXPECT_EQ(VQGateTimedWait(bad, 0), E_HANDLE);
    EXPECT_EQ(VQGateTryWait(bad), E_HANDLE);
    EXPECT_EQ(VQGateOpen(bad), E_HANDLE);
    EXPECT_EQ(VQGateClose(bad), E_HANDLE);
  }
  // Destroying differs from the other calls: VQ_NO_HANDLE is still an error, but null is accepted
  // and does nothing.
  EXPECT_EQ(VQEventDestroy(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQGateDestroy(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQEventDestroy(nullptr), 0);
  EXPECT_EQ(VQGateDestroy(nullptr), 0);
  EXPECT_EQ(VQEventCreate("x", 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(VQGateCreate("x", 0, nullptr), E_INVALIDARG);
}

TEST_F(CoreEventGateTest, ThreadsMeetAtTheGateManyTimes) {
  // Rounds of: the workers pass the open gate and report; the main thread closes it
  // and only then lets each of them on to wait for the next round.
  constexpr int kWorkers = 3;
  constexpr int kRounds = 50;
  VQHANDLE passed = VQ_NO_HANDLE;
  // One semaphore per worker. With a shared one, a fast worker could take another's post, pass the
  // same opening twice and be counted in place of a worker that has not passed yet.
  VQHANDLE closed[kWorkers];
  ASSERT_EQ(VQSemaphoreCreate(0, nullptr, 0, &passed), 0);
  for (VQHANDLE& c : closed) ASSERT_EQ(VQSemaphoreCreate(0, nullptr, 0, &c), 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        EXPECT_EQ(VQGateWait(gate_), 0);
        EXPECT_EQ(VQSemaphorePost(passed), 0);
        EXPECT_EQ(VQSemaphoreWait(closed[w]), 0);
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(VQGateOpen(gate_), 0);
    // The gate stays open until all three have reported. Closed earlier, it could shut out a slow
    // worker, and this loop would wait forever for its post.
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(VQSemaphoreWait(passed), 0);
    EXPECT_EQ(VQGateClose(gate_), 0);
    EXPECT_EQ(VQGateTryWait(gate_), E_FAIL);
    // Posted only after the close, so that no worker can get back to the gate while it is still
    // open from this round.
    for (VQHANDLE c : closed) EXPECT_EQ(VQSemaphorePost(c), 0);
  }
  for (auto& worker : workers) worker.join();
  // 3 workers times 50 rounds make 150 posts and 150 waits, so the count must be back at 0;
  // anything left would mean an extra pass.
  EXPECT_EQ(VQSemaphoreTryWait(passed), E_FAIL);
  EXPECT_EQ(VQSemaphoreDestroy(passed), 0);
  for (VQHANDLE c : closed) EXPECT_EQ(VQSemaphoreDestroy(c), 0);
}

}  // namespace
