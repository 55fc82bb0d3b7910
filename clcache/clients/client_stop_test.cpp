/*
 * Runs the stop, reset and shut-down calls against a test engine and checks which cursors were
 * closed and which client records are left. The fixture links three idle records, each with one
 * hand-made open cursor, and the tests compare those pointers with the engine's list and with the
 * closes that its closer recorded. Records still in the list at the end are removed under the list
 * lock before the engine is destroyed. The blocking details are tested on a separate engine with a
 * waiter and a holder.
 */
#include "clcache/clients/client_stop.h"

#include <gtest/gtest.h>

#include <set>

#include "clcache/testing/client_fixture.h"

namespace {

// The zero identity is refused even by the all-FF pattern, so the zero check has to win over the
// wildcards.
TEST(MatchIdentity, WildcardsAndZeroIdentities) {
  std::vector<uint8_t> all(16, 0xFF), zero(16, 0);
  EXPECT_EQ(VcdeMatchIdentity(all.data(), zero.data()), -1);
  std::vector<uint8_t> pattern = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x42, 0x45, 0xFF, 0xFF};
  std::vector<uint8_t> same = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0x42, 0x45, 0x12, 0x34};
  std::vector<uint8_t> other = same;
  // Byte 11 belongs to the word at 10, which the pattern gives as 0 and not as FFFF, so the
  // wildcards around it do not help and the match fails.
  other[11] = 1;
  EXPECT_EQ(VcdeMatchIdentity(pattern.data(), same.data()), 0);
  EXPECT_EQ(VcdeMatchIdentity(pattern.data(), other.data()), -1);
  std::vector<uint8_t> exact = same;
  EXPECT_EQ(VcdeMatchIdentity(exact.data(), same.data()), 0);
  // The first ten bytes count as one unit: with byte 3 changed they are neither equal nor all FF,
  // although the three words after them still agree.
  exact[3] = 0x44;
  EXPECT_EQ(VcdeMatchIdentity(exact.data(), same.data()), -1);
}

// Three idle clients "##", "BE" and "@A", each with one open cursor.
class Stops : public ::testing::Test {
 protected:
  // The cursor is linked by hand, so firstCursor and openCursors must be set together to agree.
  // The record goes idle last, once its cursor is in place, as a client between two requests would
  // be.
  void SetUp() override {
    const char* tags[] = {"##", "BE", "@A"};
    for (int i = 0; i < 3; ++i) {
      ids[i] = TestIdentity(uint8_t(0x11 * (i + 1)), tags[i], uint16_t(0x100 + i));
      TestRequest request(ids[i].data(), 5);
      ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
      clients[i] = request.frame.client;
      cursors[i].stateFlags = 1;
      cursors[i].client = clients[i];
      clients[i]->firstCursor = &cursors[i];
      clients[i]->openCursors = 1;
      VcdeSetClientState(engine.clients, clients[i], VcdeClient::kIdle);
    }
  }
  void TearDown() override {
    // The removal takes place with the list lock held. The loop reads the head again after each
    // removal, because the record it pointed to is gone.
    engine.clients.lockList();
    while (engine.clients.first != nullptr) VcdeRemoveClient(engine.clients, nullptr, engine.clients.first);
    engine.clients.unlockList();
  }
  // The set drops the order of the closes and would hide a cursor closed twice, so a test that
  // cares about either reads the closer's own list.
  std::set<VcdeCursor*> closedCursors() {
    std::set<VcdeCursor*> closed;
    for (const auto& close : engine.closer.closes()) {
      EXPECT_EQ(close.operation, 1);
      closed.insert(close.cursor);
    }
    return closed;
  }
  // Compares addresses without reading through clients[i], since that record may already have been
  // removed.
  bool present(int i) {
    for (VcdeClient* client = engine.clients.first; client != nullptr; client = client->listNext)
      if (client == clients[i]) return true;
    return false;
  }

  ClientEngine engine;
  std::vector<uint8_t> ids[3];
  VcdeClient* clients[3] = {};
  VcdeCursor cursors[3] = {};
};

TEST_F(Stops, APatternTagStopsOnlyTagWordsUpTo4140) {
  // Bytes 12 and 13 hold "@A", which is 0x4140 as a little-endian word. The fixture's tags read
  // 0x2323, 0x4140 and 0x4542, so the first and third clients are stopped and "BE" stays. The
  // other fields are wildcards, which leaves the tag alone to decide.
  std::vector<uint8_t> key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x41, 0xFF, 0xFF};
  const std::vector<uint8_t> keyBefore = key;
  auto callerId = TestIdentity(0x77, "##");
  TestRequest stop(callerId.data(), 25);
  stop.frame.keyNumber = -1;
  stop.frame.keyBuffer = key.data();
  stop.frame.keyLength = 16;
  VcdeStopClients(engine.clients, stop.frame);
  EXPECT_EQ(closedCursors(), (std::set<VcdeCursor*>{&cursors[0], &cursors[2]}));
  const auto closes = engine.closer.closes();
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(std::memcmp(closes[0].identity.data(), ids[2].data(), 16), 0);  // newest first
  EXPECT_EQ(std::memcmp(closes[1].identity.data(), ids[0].data(), 16), 0);
  EXPECT_FALSE(present(0));
  EXPECT_TRUE(present(1));
  EXPECT_FALSE(present(2));
  EXPECT_EQ(engine.engine.clientCount, 1u);
  EXPECT_EQ(key, keyBefore);
  EXPECT_EQ(stop.frame.clientIdentity, stop.identity);
  EXPECT_EQ(stop.frame.keyBuffer, key.data());
  EXPECT_EQ(stop.frame.stopMarker, 0);
  // The frame must come back without a client, because a record bound to it during the stop may
  // have been removed.
  EXPECT_EQ(stop.frame.client, nullptr);
}

TEST_F(Stops, TheWildcardStopsEveryone) {
  std::vector<uint8_t> all(16, 0xFF);
  // The wildcard arrives here as the caller's own identity, so no key buffer is needed.
  TestRequest stop(all.data(), 25);
  VcdeStopClients(engine.clients, stop.frame);
  EXPECT_EQ(closedCursors().size(), 3u);
  EXPECT_EQ(engine.clients.first, nullptr);
  EXPECT_EQ(engine.engine.clientCount, 0u);
}

TEST_F(Stops, AKeyNumberFromZeroStopsOnlyTheCallersIdentityAndLeavesItUnwritten) {
  TestRequest stop(ids[1].data(), 25);
  // A key number of 0 is not negative, so the pattern is the caller's identity and the clients at
  // 0 and 2 are left alone.
  stop.frame.keyNumber = 0;
  VcdeStopClients(engine.clients, stop.frame);
  EXPECT_EQ(closedCursors(), (std::set<VcdeCursor*>{&cursors[1]}));
  EXPECT_TRUE(present(0));
  EXPECT_FALSE(present(1));
  EXPECT_TRUE(present(2));
  EXPECT_EQ(std::memcmp(stop.identity, ids[1].data(), 16), 0);
}

TEST_F(Stops, AClientWhoseCursorStaysOpenSurvivesIdle) {
  cursors[0].closingState = 1;  // the closer skips a closing cursor
  TestRequest stop(ids[0].data(), 25);
  VcdeStopClients(engine.clients, stop.frame);
  EXPECT_TRUE(closedCursors().empty());
  EXPECT_TRUE(present(0));
  // A record with an open cursor cannot be removed, so it has to be given back as idle for later
  // requests to use.
  EXPECT_EQ(clients[0]->state, VcdeClient::kIdle);
}

TEST_F(Stops, ResetStopsOneIdentityWithTraceRecords) {
  // Each hook notes the operation at the moment of the call, which shows that the frame carries 28
  // for both records although it holds 7 before and after the reset.
  struct Trace : VcdeResetTrace {
    void in(VcdeRequestFrame& frame) override { ins.push_back(frame.operation); }
    void out(VcdeRequestFrame& frame) override { outs.push_back(frame.operation); }
    std::vector<int> ins, outs;
  } trace;
  engine.clients.resetTrace = &trace;
  auto callerId = TestIdentity(0x55, "SM");
  TestRequest caller(callerId.data(), 7);
  // This address is just a recognisable value to compare after the call; it does not point to a
  // cursor.
  void* const callerCursor = &caller;
  caller.frame.cursor = callerCursor;
  VcdeResetClient(engine.clients, caller.frame, ids[2].data());
  EXPECT_FALSE(present(2));
  EXPECT_TRUE(present(0));
  EXPECT_EQ(trace.ins, std::vector<int>{28});
  EXPECT_EQ(trace.outs, std::vector<int>{28});
  EXPECT_EQ(caller.frame.cursor, callerCursor);
  EXPECT_EQ(caller.frame.operation, 7);
  // The single reset moves the sequence from 0 to 1.
  EXPECT_EQ(engine.clients.secondSequence.load(), 1u);
}

TEST_F(Stops, StopAllEndsTheEngineAndStopsEveryone) {
  VcdeStopAll(engine.clients);
  EXPECT_EQ(engine.engine.started, 0);
  EXPECT_EQ(engine.clients.first, nullptr);
}

TEST(NoteLastRequest, RecordsTheHolderAndTheLockKindBits) {
  ClientEngine engine;
  auto waiterId = TestIdentity(1, "##"), holderId = TestIdentity(2, "##");
  TestRequest waiter(waiterId.data(), 5), holder(holderId.data(), 5);
  ASSERT_EQ(VcdeFindClient(engine.clients, waiter.frame, false), 0);
  ASSERT_EQ(VcdeFindClient(engine.clients, holder.frame, false), 0);
  // This level is expected back at bytes 8 and 9 of the details.
  holder.frame.client->transactionLevels[0] = 3;
  waiter.frame.operationFlags = 0x80;
  waiter.frame.biasBits = 0x2 | 0x1;
  VcdeLockKey key{true, 'D', 0x40};
  VcdeNoteLastRequest(waiter.frame, holder.frame.client, &key, 0x60, 250);
  const uint8_t* details = waiter.frame.client->blockingDetails;
  int32_t number;
  uint16_t level;
  uint32_t ms, kind;
  // The details are plain bytes, so the fields are copied out by offset, without relying on
  // alignment.
  std::memcpy(&number, details, 4);
  std::memcpy(&level, details + 8, 2);
  std::memcpy(&ms, details + 12, 4);
  std::memcpy(&kind, details + 16, 4);
  EXPECT_EQ(number, holder.frame.client->clientNumber);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(ms, 250u);
  // The kind passed in is 0x60; with the bits that the call adds the stored value is 0x7360.
  EXPECT_EQ(kind, 0x60u | 0x1000 | 0x200 | 0x100 | 0x2000 | 0x4000);
  // No fixture cleans up here, and the table's destructor does not walk the list, so the two
  // records are removed by hand.
  engine.clients.lockList();
  while (engine.clients.first != nullptr) VcdeRemoveClient(engine.clients, nullptr, engine.clients.first);
  engine.clients.unlockList();
}

}  // namespace
