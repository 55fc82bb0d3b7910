/*
 * Checks when a request may wait for another client and how such a wait ends. The first tests
 * build chains of blocked clients and ask whether waiting for the next owner would lead back to
 * the asker. The lock tests run a small handler inside a retry loop: the handler answers 77 to
 * wait, the loop waits and runs it again, and the final status comes back. Gate calls, handler and
 * wait run with the file lock held. Timed tests put the waiter on its own thread and move a manual
 * clock, so timeouts need no real waiting.
 */
#include "clcache/files/gate/client_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clcache/request/status.h"
#include "clcache/support/messages/testing/message_twins.h"
#include "clcache/testing/gate_fixture.h"

namespace {

// Both the direct deadlock test and VcdeEnterGate report a refused gate wait with this status; the
// check for record locks answers 78 instead.
constexpr uint16_t kDeadlock = 0xFFBD;

// Request 0 is the asker throughout, and the chain starts at request 1. The walk follows blockedBy
// from the proposed owner and reports a deadlock when it meets the asker, or when the chain is
// longer than deadlockDepthLimit.
TEST(GateDeadlockTest, FollowsTheBlockedByChain) {
  ClientEngine engine;
  engine.engine.deadlockDepthLimit = 3;
  auto r = GateRequests(engine.clients, 6);
  VcdeClient* me = r[0]->client;
  // Waiting for oneself is the shortest cycle and needs no link at all.
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, me), kDeadlock);
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, r[1]->client), 0);  // unblocked owner
  ASSERT_EQ(VcdeSetBlockedBy(engine.clients, r[1]->client, r[2]->client), 1);
  r[2]->client->state = VcdeClient::kReleased;
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, r[1]->client), 0);  // ends at a released one
  r[2]->client->state = VcdeClient::kBusy;
  ASSERT_EQ(VcdeSetBlockedBy(engine.clients, r[2]->client, me), 1);
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, r[1]->client), kDeadlock);  // reaches me
  // The link from 2 back to the asker must go first, because a client already blocked by one owner
  // is refused a different one, and the loop below needs 2 to be blocked by 3.
  VcdeClearBlockedBy(engine.clients, r[2]->client);
  // 1 -> 2 -> 3 -> 4 -> 5: longer than the depth of 3.
  for (int i = 2; i < 5; ++i) ASSERT_EQ(VcdeSetBlockedBy(engine.clients, r[i]->client, r[i + 1]->client), 1);
  // No cycle exists here: the chain ends at request 5. A chain too long to follow is still
  // answered as a deadlock, and raising the limit to 64 gives 0 for the same links.
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, r[1]->client), kDeadlock);
  engine.engine.deadlockDepthLimit = 64;
  EXPECT_EQ(VcdeGateDeadlockTest(engine.clients, me, r[1]->client), 0);
  // Starts at 1 because the link from 1 to 2 is still the one set near the top; each link was set
  // once and so needs one clear.
  for (int i = 1; i < 5; ++i) VcdeClearBlockedBy(engine.clients, r[i]->client);
}

TEST(GateDeadlockTest, AnUnboundRequestThatWouldDeadlockOnAGateGetsFFBD) {
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  GateRequest me(engine.clients, 1), owner(engine.clients, 2);
  file.lock();
  // The owner holds the gate and is then marked as blocked by the asker, so a wait by the asker
  // for this gate would close a cycle of two.
  ASSERT_EQ(VcdeEnterGate(engine.clients, owner.frame(), file, gate, 2), 0);
  ASSERT_EQ(VcdeSetBlockedBy(engine.clients, owner.client, me.client), 1);
  me.frame().requestFlags = 1;
  EXPECT_EQ(VcdeEnterGate(engine.clients, me.frame(), file, gate, 1), kDeadlock);
  EXPECT_EQ(VcdeEnterGate(engine.clients, me.frame(), file, gate, 2), kDeadlock);
  // A refused entry leaves nothing behind: no link on the client, no entry in the gate's blockers
  // and no shared count, so only the owner has to leave the gate afterwards.
  EXPECT_EQ(me.client->blockedBy, nullptr);
  EXPECT_EQ(gate.blockers, nullptr);
  EXPECT_EQ(gate.sharedCount, 0);
  VcdeClearBlockedBy(engine.clients, owner.client);
  VcdeLeaveGate(engine.clients, owner.frame(), gate);
  file.unlock();
}

TEST(LockDeadlockTest, ALockTargetChainReachingMeIs78) {
  ClientEngine engine;
  auto r = GateRequests(engine.clients, 3);
  // Lock waits are checked along blockedByChain, a separate link from the blockedBy used for
  // gates. The chain from 1 to 2 ends without a cycle; linking 2 back to 0 closes it.
  r[1]->client->blockedByChain = r[2]->client;
  EXPECT_EQ(VcdeLockDeadlockTest(engine.clients, r[0]->frame(), r[1]->client), 0);
  r[2]->client->blockedByChain = r[0]->client;
  EXPECT_EQ(VcdeLockDeadlockTest(engine.clients, r[0]->frame(), r[1]->client), 78);
}

// The override routes engine messages into the log, so the refusal can be seen as one entry. A
// repeated set for the same owner returns 0, just as the refusal does, so chainCount tells the two
// apart: it stays 1 after the refusal and becomes 2 after the repeat.
TEST(BlockedBy, ASecondOwnerIsRefusedWith2083AndTheSameOneCounts) {
  MapMessageTexts texts{{{u"VCDE_STR_2083", u"Blocked {0}"}}};
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  VcdeMessagesOverride override(messages);
  ClientEngine engine;
  auto r = GateRequests(engine.clients, 3);
  ASSERT_EQ(VcdeSetBlockedBy(engine.clients, r[0]->client, r[1]->client), 1);
  EXPECT_EQ(r[1]->client->referenceCount, 2);
  EXPECT_EQ(VcdeSetBlockedBy(engine.clients, r[0]->client, r[2]->client), 0);
  EXPECT_EQ(r[0]->client->blockedBy, r[1]->client);
  EXPECT_EQ(r[0]->client->chainCount, 1);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_NE(log.entries()[0].second.find("Blocked -206"), std::string::npos);
  EXPECT_EQ(VcdeSetBlockedBy(engine.clients, r[0]->client, r[1]->client), 0);
  EXPECT_EQ(r[0]->client->chainCount, 2);
  // Two counted sets need two clears: the first returns 1, the second 0, and then the owner's
  // reference count is back to 1.
  EXPECT_EQ(VcdeClearBlockedBy(engine.clients, r[0]->client), 1);
  EXPECT_EQ(VcdeClearBlockedBy(engine.clients, r[0]->client), 0);
  EXPECT_EQ(r[1]->client->referenceCount, 1);
}

// A record lock for the tests: a holder and the list of its waiters.
struct TestLock {
  VcdeClient* holder = nullptr;
  VcdeClient* waiters = nullptr;
};

// Answers 0 when the lock is free or already the caller's own, but never records the caller as
// holder. Otherwise the answer comes from VcdeAdmitLockWait, which gets the address of the waiter
// list so that it can change the list head.
uint16_t LockHandler(VcdeClients& clients, VcdeRequestFrame& frame, TestGateFile& file, TestLock& lock) {
  if (lock.holder == nullptr || lock.holder == frame.client) return 0;
  return VcdeAdmitLockWait(clients, frame, file, &lock.waiters, lock.holder, kVcdeWaitRecordLock);
}

// The dispatcher's loop around a handler that may answer 77.
uint16_t RunWithRetries(VcdeClients& clients, VcdeRequestFrame& frame, TestGateFile& file, TestLock& lock) {
  uint32_t rounds = 0;
  file.lock();
  uint16_t status = LockHandler(clients, frame, file, lock);
  while (status == 77 && VcdeWaitAfterStatus77(clients, frame, file, &rounds) == 1)
    status = LockHandler(clients, frame, file, lock);
  // Clears the wait state while the file is still locked, so that a later request of the same
  // client starts a new wait period and leaves no stale link in the chain.
  frame.client->waitStart = 0;
  frame.client->blockedByChain = nullptr;
  file.unlock();
  return status;
}

// Both runs happen on the test's single thread with nobody to release the holder, so they can
// finish only by being refused. The first gives 84 despite a setting of 15000; the second has a
// zero setting and a locked file, and gives 85.
TEST(LockWaits, NoWaitBiasesAZeroSettingAndFileLocksAnswerAtOnce) {
  ClientEngine engine;
  TestGateFile file;
  GateRequest holder(engine.clients, 1), waiter(engine.clients, 2);
  TestLock lock{holder.client};
  engine.engine.lockWaitTime = 15000;
  waiter.frame().biasBits = 0x5;  // bias 200
  EXPECT_EQ(RunWithRetries(engine.clients, waiter.frame(), file, lock), 84);
  waiter.frame().biasBits = 0x1;
  waiter.frame().operationFlags = 0x80;  // these operations ask with bias bit 0x2 instead
  file.fileLocked_ = true;
  engine.engine.lockWaitTime = 0;
  EXPECT_EQ(RunWithRetries(engine.clients, waiter.frame(), file, lock), 85);
  EXPECT_EQ(lock.waiters, nullptr);
}

TEST(LockWaits, AServerRouted77WithoutAWaitListIsRetried16Times) {
  ClientEngine engine;
  TestGateFile file;
  file.serverRouted_ = true;
  GateRequest waiter(engine.clients);
  int runs = 0;
  uint32_t rounds = 0;
  file.lock();
  uint16_t status = 77;
  // The initial ++runs counts the first handler run and the loop adds one for each retry: 1 + 16 =
  // 17. The next wait call does not return 1, so the loop ends with status still 77.
  for (++runs; status == 77 && VcdeWaitAfterStatus77(engine.clients, waiter.frame(), file, &rounds) == 1; ++runs)
    status = 77;
  file.unlock();
  EXPECT_EQ(status, 77);
  EXPECT_EQ(runs, 17);
}

TEST(LockWaits, AWaitLastsUntilTheHolderLetsGo) {
  ClientEngine engine;
  engine.clock.advance(5000);
  StepScheduler steps;
  TestGateFile file(&steps);
  GateRequest holder(engine.clients, 1), waiter(engine.clients, 2);
  TestLock lock{holder.client};
  engine.engine.lockWaitTime = 15000;
  // -1 lies outside the range of a uint16_t status, so it can only mean that the thread has not
  // finished.
  std::atomic<int> status{-1};
  std::thread thread([&] {
    StepScheduler::nameThread("W");
    status = RunWithRetries(engine.clients, waiter.frame(), file, lock);
  });
  // The clock may move only after thread W has reached its wait; moved earlier, the time would not
  // count against the wait.
  steps.awaitCount("W:waits", 1);
  engine.clock.advance(1);  // a wait of min(1 ms, setting) would end here
  engine.clock.advance(14000);
  // 14001 ms of the 15000 have passed. The short real sleep gives a waiter that woke too early
  // time to store its status.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(status.load(), -1);
  file.lock();
  // The holder is cleared before the wake, under the same file lock, because the woken waiter runs
  // LockHandler again and would queue once more if it still saw a holder. The unlock must come
  // before the join, since the waiter needs the file lock to finish.
  lock.holder = nullptr;
  VcdeWakeOne(engine.clients, &lock.waiters, holder.client);
  file.unlock();
  thread.join();
  EXPECT_EQ(status.load(), 0);
}

TEST(LockWaits, AWaitEndsWith84WhenTheSettingHasPassed) {
  ClientEngine engine;
  StepScheduler steps;
  TestGateFile file(&steps);
  GateRequest holder(engine.clients, 1), waiter(engine.clients, 2);
  TestLock lock{holder.client};
  engine.engine.lockWaitTime = 15000;
  std::atomic<int> status{-1};
  std::thread thread([&] {
    StepScheduler::nameThread("W");
    status = RunWithRetries(engine.clients, waiter.frame(), file, lock);
  });
  steps.awaitCount("W:waits", 1);
  // Tests both sides of the limit: at 14999 ms the waiter is still waiting, and one more
  // millisecond makes 15000 and ends the wait.
  engine.clock.advance(14999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(status.load(), -1);
  engine.clock.advance(1);
  thread.join();
  EXPECT_EQ(status.load(), 84);
  // Nobody woke this waiter, so the timeout itself must have taken it off the list and reset its
  // wait type.
  EXPECT_EQ(lock.waiters, nullptr);
  EXPECT_EQ(waiter.client->waitType, VcdeClient::kNotWaiting);
}

}  // namespace
