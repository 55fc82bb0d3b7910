/*
 * Checks the gate's counting from one thread, where no request ever has to wait: nested enters by
 * the owner, shared holders side by side, and a leave without a hold. Each test locks the file
 * around the gate calls, as the gate expects, and reads the gate's fields directly.
 */
#include "clcache/files/gate/access_gate.h"

#include <gtest/gtest.h>

#include "clcache/support/messages/testing/message_twins.h"
#include "clcache/testing/gate_fixture.h"

namespace {

TEST(AccessGate, TheOwnerPassesItsOwnEntersAndTheCountsReturnToZero) {
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  GateRequest owner(engine.clients);
  file.lock();
  ASSERT_EQ(VcdeEnterGate(engine.clients, owner.frame(), file, gate, 2), 0);
  EXPECT_EQ(gate.owner, owner.client);
  // A shared enter by the owner counts as an exclusive hold too, so the three enters give 1 + 1 +
  // 1 = 3 with sharedCount still 0, and three leaves are due.
  ASSERT_EQ(VcdeEnterGate(engine.clients, owner.frame(), file, gate, 1), 0);
  ASSERT_EQ(VcdeEnterGate(engine.clients, owner.frame(), file, gate, 2), 0);
  EXPECT_EQ(gate.exclusiveCount, 3);
  EXPECT_EQ(gate.sharedCount, 0);
  for (int i = 0; i < 3; ++i) VcdeLeaveGate(engine.clients, owner.frame(), gate);
  EXPECT_EQ(gate.exclusiveCount, 0);
  EXPECT_EQ(gate.owner, nullptr);
  file.unlock();
}

TEST(AccessGate, SharedHoldersCountUpAndDown) {
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  auto requests = GateRequests(engine.clients, 3);
  file.lock();
  for (auto& request : requests) ASSERT_EQ(VcdeEnterGate(engine.clients, request->frame(), file, gate, 1), 0);
  EXPECT_EQ(gate.sharedCount, 3);
  EXPECT_EQ(gate.lastMode, 1);
  for (auto& request : requests) VcdeLeaveGate(engine.clients, request->frame(), gate);
  EXPECT_EQ(gate.sharedCount, 0);
  file.unlock();
}

TEST(AccessGate, LeavingAGateNotHeldWritesMessage104Once) {
  MapMessageTexts texts{{{u"VCDE_STR_104", u"Gate not held {0}"}}};
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  // Installed before the leave, so that message 104 goes to the recording log with the text mapped
  // above.
  VcdeMessagesOverride override(messages);
  ClientEngine engine;
  TestGateFile file;
  VcdeAccessGate gate;
  GateRequest stranger(engine.clients);
  file.lock();
  VcdeLeaveGate(engine.clients, stranger.frame(), gate);
  file.unlock();
  EXPECT_EQ(gate.exclusiveCount, 0);
  EXPECT_EQ(gate.sharedCount, 0);
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].second.find("Gate not held"), std::string::npos);
}

}  // namespace
