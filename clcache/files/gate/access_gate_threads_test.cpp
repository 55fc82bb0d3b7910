/*
 * Drives the gate from many threads. One test steps a single exclusive waiter through the reader
 * allowance, the drain and the hand-over to fifty waiting shared requests, with named scheduler
 * steps fixing the order. The other lets eight threads enter and leave four gates at random while
 * one more thread stops other clients, then expects empty gates. Gate calls are made with the file
 * locked, as the gate needs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "clcache/clients/client_stop.h"
#include "clcache/files/gate/access_gate.h"
#include "clcache/testing/gate_fixture.h"

namespace {

void Enter(ClientEngine& engine, TestGateFile& file, VcdeAccessGate& gate, GateRequest& request, int mode) {
  file.lock();
  ASSERT_EQ(VcdeEnterGate(engine.clients, request.frame(), file, gate, mode), 0);
  file.unlock();
}
void Leave(ClientEngine& engine, TestGateFile& file, VcdeAccessGate& gate, GateRequest& request) {
  file.lock();
  VcdeLeaveGate(engine.clients, request.frame(), gate);
  file.unlock();
}

TEST(AccessGateThreads, AnExclusiveWaiterTakesTheGateAtTheHundredthDepartureAndHandsItOn) {
  ClientEngine engine(61, 256);
  StepScheduler steps;
  TestGateFile file(&steps);
  VcdeAccessGate gate;
  auto shared = GateRequests(engine.clients, 150);
  GateRequest s0(engine.clients, 200), x(engine.clients, 201);
  // S0 keeps its shared hold through the first loop, so sharedCount moves between 1 and 2 and only
  // the allowance can wake X.
  Enter(engine, file, gate, s0, 1);

  uint64_t releaserSignals = 0;
  std::thread exclusive([&] {
    StepScheduler::nameThread("X");
    file.lock();
    EXPECT_EQ(VcdeEnterGate(engine.clients, x.frame(), file, gate, 2), 0);
    steps.reach("X:owner");
    file.unlock();
    steps.hold("X:release");
    file.lock();
    // The waiting requests cannot go on while X holds the file, so the difference counts the
    // signals of this leave alone.
    const uint64_t before = engine.clients.wakeSignals.load();
    VcdeLeaveGate(engine.clients, x.frame(), gate);
    releaserSignals = engine.clients.wakeSignals.load() - before;
    file.unlock();
  });
  steps.awaitCount("X:waits", 1);

  for (int i = 0; i < 100; ++i) {
    Enter(engine, file, gate, *shared[i], 1);
    Leave(engine, file, gate, *shared[i]);
    // After 99 departures the allowance is 100 - 99 = 1: X still waits and nobody owns the gate.
    if (i == 98) {
      file.lock();
      EXPECT_EQ(gate.owner, nullptr);
      EXPECT_EQ(gate.readerAllowance, 1u);
      file.unlock();
    }
  }
  // Woken at the 100th departure: X owns the gate and waits for S0 to drain.
  steps.awaitCount("X:waits", 2);
  file.lock();
  EXPECT_EQ(gate.owner, x.client);
  EXPECT_EQ(gate.exclusiveCount, 1);
  EXPECT_EQ(gate.sharedCount, 1);
  EXPECT_TRUE(gate.drain);
  file.unlock();

  // Later shared requests wait, in arrival order.
  std::vector<int> order;
  std::vector<std::thread> later;
  for (int i = 100; i < 150; ++i) {
    const std::string name = "T" + std::to_string(i);
    later.emplace_back([&, i, name] {
      StepScheduler::nameThread(name);
      file.lock();
      EXPECT_EQ(VcdeEnterGate(engine.clients, shared[i]->frame(), file, gate, 1), 0);
      // The push needs no mutex of its own because the file is held here.
      order.push_back(i);
      file.unlock();
      steps.reach("entered");
      steps.hold("leave");
      Leave(engine, file, gate, *shared[i]);
    });
    // Each thread is seen waiting before the next one starts, which fixes the arrival order
    // compared at the end.
    steps.awaitCount(name + ":waits", 1);
  }

  // S0 is the last shared holder, so its leave wakes X out of the drain.
  Leave(engine, file, gate, s0);
  steps.awaitCount("X:owner", 1);
  file.lock();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(gate.sharedCount, 0);
  EXPECT_FALSE(gate.drain);
  EXPECT_TRUE(gate.wakeSharedMark);
  file.unlock();

  steps.open("X:release");
  exclusive.join();
  // Fifty waiters but one signal from X: each woken request wakes the next.
  EXPECT_EQ(releaserSignals, 1u);
  // Once all fifty have entered, nothing more is added to the order, so it can be read without the
  // file.
  steps.awaitCount("entered", 50);
  std::vector<int> arrival;
  for (int i = 100; i < 150; ++i) arrival.push_back(i);
  EXPECT_EQ(order, arrival);
  steps.open("leave");
  for (auto& thread : later) thread.join();
  EXPECT_EQ(gate.sharedCount, 0);
  EXPECT_EQ(gate.exclusiveCount, 0);
  EXPECT_EQ(gate.sharedWaiters, nullptr);
  EXPECT_EQ(gate.exclusiveWaiters, nullptr);
}

TEST(AccessGateThreads, ManyThreadsOverFourFilesWithStopsOfOtherClients) {
  constexpr int kThreads = 8, kFiles = 4;
  constexpr int kCycles = 100000;
  ClientEngine engine(61, 256);
  TestGateFile files[kFiles];
  VcdeAccessGate gates[kFiles];
  auto requests = GateRequests(engine.clients, kThreads);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Fixed seeds repeat each thread's choices from run to run, though not how the threads
      // interleave.
      std::minstd_rand random(uint32_t(t + 1));
      for (int i = 0; i < kCycles; ++i) {
        const int f = int(random() % kFiles);
        const int mode = random() % 8 == 0 ? 2 : 1;
        files[f].lock();
        EXPECT_EQ(VcdeEnterGate(engine.clients, requests[t]->frame(), files[f], gates[f], mode), 0);
        // Checked while the file is still held. An exclusive enter returns only once the shared
        // holders have drained, hence the zero.
        if (mode == 2) {
          EXPECT_EQ(gates[f].owner, requests[t]->client);
          EXPECT_EQ(gates[f].sharedCount, 0);
        } else {
          EXPECT_NE(gates[f].owner, requests[t]->client);
        }
        // Letting go of the file here lets other threads meet the gate while it is held.
        files[f].unlock();
        files[f].lock();
        VcdeLeaveGate(engine.clients, requests[t]->frame(), gates[f]);
        files[f].unlock();
      }
      --running;
    });
  }
  std::thread stopper([&] {
    std::minstd_rand random(99);
    while (running.load() > 0) {
      auto id = TestIdentity(uint8_t(0xA0 + random() % 16), "##", uint16_t(random()));
      TestRequest request(id.data(), 5);
      ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
      VcdeSetClientState(engine.clients, request.frame.client, VcdeClient::kIdle);
      TestRequest stop(id.data(), 25);
      VcdeStopClients(engine.clients, stop.frame);
    }
  });
  for (auto& thread : threads) thread.join();
  stopper.join();
  EXPECT_GT(engine.clients.wakeSignals.load(), 0u);  // the threads did meet and wait
  for (auto& gate : gates) {
    EXPECT_EQ(gate.sharedCount, 0);
    EXPECT_EQ(gate.exclusiveCount, 0);
    EXPECT_EQ(gate.owner, nullptr);
    EXPECT_EQ(gate.sharedWaiters, nullptr);
    EXPECT_EQ(gate.exclusiveWaiters, nullptr);
  }
  EXPECT_EQ(engine.engine.clientCount, 0u);
}

}  // namespace
