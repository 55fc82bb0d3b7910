/*
 * Runs the table size calculation, the identity builders and the life of client records from a
 * single thread. The record tests make a ClientEngine, look up or create records in it, and then
 * check that reference counts, client totals and memory tags return to where they began. Calls
 * whose names do not end in Locked are made with the list mutex held, except VcdeFindClient,
 * VcdeSetClientState and the like, which do their own locking.
 */
#include "clcache/clients/client_records.h"

#include <gtest/gtest.h>

#include "clcache/clients/engine_identity.h"
#include "clcache/testing/client_fixture.h"

namespace {

TEST(ClientTable, SizesAreCheckedBelowTheBlockLimit) {
  VcdeTableBlockSizes parts{64, 4, 100, 1000, true, true, true, 16381, 1000};
  uint32_t size = 0;
  ASSERT_EQ(VcdeSizeClientFileTable(parts, &size), 0);
  // 64 + 600 + 2000 + 139048 = 141712. With two of the three features off, one part of 1000 goes
  // and the size is 140712.
  EXPECT_EQ(size, 64u + 6 * 100 + 2 * 1000 + 8 * (16381 + 1000));
  parts.extraFeatureA = parts.extraFeatureC = false;
  ASSERT_EQ(VcdeSizeClientFileTable(parts, &size), 0);
  EXPECT_EQ(size, 64u + 6 * 100 + 1000 + 8 * (16381 + 1000));
  // The limit itself is already refused; the largest size that passes is one byte less,
  // 4294967279.
  const uint64_t limit = (uint64_t(1) << 32) - 16;
  VcdeTableBlockSizes big{limit - 1, 0, 0, 0, false, false, false, 0, 0};
  EXPECT_EQ(VcdeSizeClientFileTable(big, &size), 0);
  big.headSize = limit;
  EXPECT_EQ(VcdeSizeClientFileTable(big, &size), 1);
  // The product is 2 to the power 80, which wraps to 0 in 64 bits. A plain multiplication would
  // take the table for a tiny one.
  VcdeTableBlockSizes product{0, uint64_t(1) << 40, uint64_t(1) << 40, 0, false, false, false, 0, 0};
  EXPECT_EQ(VcdeSizeClientFileTable(product, &size), 1);
  // 8 times 2 to the power 29 is 2 to the power 32, so the buckets alone pass the limit. Cut to 32
  // bits, the sum would be just the head size of 8.
  VcdeTableBlockSizes buckets{8, 0, 0, 0, false, false, false, uint64_t(1) << 29, 0};
  EXPECT_EQ(VcdeSizeClientFileTable(buckets, &size), 1);
}

TEST(EngineIdentity, IsNeitherTheNetworkFormNorTheWildcardAndThreadsDiffer) {
  uint8_t engine[12];
  VcdeMakeEngineIdentity(engine, 0xFFFFFFFF, 0xFFFFFFFFFFull);
  // Even with all bits set in both inputs the first byte is not 0xFF, so the identity cannot be
  // taken for the network form, which starts with four of them.
  EXPECT_EQ(engine[0], 0xFE);
  EXPECT_EQ(engine[1], 0xCE);
  uint8_t one[16], two[16];
  VcdeMakeClientIdentity(engine, 0x00010002, one);
  // The low half of the thread number shows at byte 14 and the high half at byte 10. Both numbers
  // here have the low half 2, so only the high half tells the identities apart.
  VcdeMakeClientIdentity(engine, 0x00020002, two);
  EXPECT_EQ(one[12], 'B');
  EXPECT_EQ(one[13], 'E');
  EXPECT_EQ(one[14], 0x02);
  EXPECT_EQ(one[10], 0x01);
  EXPECT_NE(std::memcmp(one, two, 16), 0);
}

TEST(ClientRecords, FindCreatesOnceThenBindsTheSameRecord) {
  ClientEngine engine;
  auto id = TestIdentity(7, "##");
  TestRequest first(id.data());
  ASSERT_EQ(VcdeFindClient(engine.clients, first.frame, false), 0);
  VcdeClient* client = first.frame.client;
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->state, VcdeClient::kBusy);
  EXPECT_EQ(first.frame.clientNumber, client->clientNumber);
  EXPECT_EQ(client->currentFrame, &first.frame);
  // The lookup's temporary reference is gone; the one left is the table's.
  EXPECT_EQ(client->referenceCount, 1);
  EXPECT_EQ(engine.engine.clientCount, 1u);
  EXPECT_EQ(engine.tags.count(engine.clients.memoryTag), 1u);
  // Without this the next lookup would wait for the busy record, and this thread is the only one
  // that could free it.
  VcdeSetClientState(engine.clients, client, VcdeClient::kIdle);

  TestRequest second(id.data());
  ASSERT_EQ(VcdeFindClient(engine.clients, second.frame, false), 0);
  EXPECT_EQ(second.frame.client, client);
  EXPECT_EQ(client->state, VcdeClient::kBusy);
  EXPECT_EQ(client->referenceCount, 1);
  EXPECT_EQ(engine.engine.clientCount, 1u);

  engine.clients.lockList();
  // The table's reference is the last one, so the record is destroyed here and the pointer must
  // not be used afterwards.
  EXPECT_EQ(VcdeRemoveClient(engine.clients, &second.frame, client), 0);
  engine.clients.unlockList();
  EXPECT_EQ(second.frame.client, nullptr);
  EXPECT_EQ(engine.engine.clientCount, 0u);
  EXPECT_EQ(engine.clients.first, nullptr);
  EXPECT_EQ(engine.tags.count(engine.clients.memoryTag), 0u);
}

TEST(ClientRecords, SessionAndClassClientsAreMarkedAndCounted) {
  ClientEngine engine;
  auto id = TestIdentity(3, "RI");
  TestRequest request(id.data(), 5);
  request.frame.clientFlags = 0x00208000;
  ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
  EXPECT_EQ(request.frame.client->clientMarks, VcdeClient::kClassMark | VcdeClient::kSessionMark);
  EXPECT_EQ(engine.engine.sessionClientCount, 1u);
  engine.clients.lockList();
  // The session count goes down by the mark kept in the record, not by the flags of the frame.
  VcdeRemoveClient(engine.clients, &request.frame, request.frame.client);
  engine.clients.unlockList();
  EXPECT_EQ(engine.engine.sessionClientCount, 0u);
}

TEST(ClientRecords, NetworkFormIdentitiesKeepKindTwoWithTheirAddressAndPort) {
  ClientEngine engine;
  // Kind 7 is there to show that the kind byte has no influence: the record holds 2 in each case.
  for (uint8_t kind : {1, 128, 7}) {
    uint8_t id[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, kind, 10, 0, 0, 1, 0x1F, 0x90, 'R', 'C', 1, 0};
    TestRequest request(id);
    ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
    const uint8_t* address = request.frame.client->networkAddress;
    EXPECT_EQ(address[0], 2);
    // The identity has the port high byte first, the record low byte first; both mean 0x1F90.
    EXPECT_EQ(address[2] | (address[3] << 8), 0x1F90);
    EXPECT_EQ(std::memcmp(address + 4, id + 6, 4), 0);
    engine.clients.lockList();
    VcdeRemoveClient(engine.clients, &request.frame, request.frame.client);
    engine.clients.unlockList();
  }
}

TEST(ClientRecords, CreationFailuresGiveTheirStatusAndReturnTheRecord) {
  // The engine has room for two records, so a block lost in either failure below would make the
  // second creation fail.
  ClientEngine engine(61, 2);
  VcdeClient* made[2] = {};
  ASSERT_EQ(VcdeCreateClientLocked(engine.clients, &made[0], 0), 0);
  engine.clients.faults.failMutex = true;
  VcdeClient* failed = nullptr;
  EXPECT_EQ(VcdeCreateClientLocked(engine.clients, &failed, 0), 101);
  engine.clients.faults.failMutex = false;
  engine.clients.faults.failWaitEvent = true;
  EXPECT_EQ(VcdeCreateClientLocked(engine.clients, &failed, 0), 109);
  engine.clients.faults.failWaitEvent = false;
  EXPECT_EQ(failed, nullptr);
  // Both failures gave their record back: the second one can still be made.
  ASSERT_EQ(VcdeCreateClientLocked(engine.clients, &made[1], 0), 0);
  // Both records are in use now, so this one fails at the pool and not through a fault switch.
  EXPECT_EQ(VcdeCreateClientLocked(engine.clients, &failed, 0), 162);
  EXPECT_EQ(engine.tags.count(engine.clients.memoryTag), 2u);
  // These records were never put in a bucket, so the creator's reference is the only one and a
  // plain release destroys them.
  for (VcdeClient* client : made) VcdeReleaseClientLocked(engine.clients, client);
  EXPECT_EQ(engine.clients.first, nullptr);
  EXPECT_EQ(engine.tags.count(engine.clients.memoryTag), 0u);
}

TEST(ClientRecords, AFailedCreationOfALookupLeavesNoRecordBehind) {
  ClientEngine engine;
  engine.clients.faults.failWaitEvent = true;
  auto id = TestIdentity(9, "##");
  TestRequest request(id.data());
  // The wait event fails before the record is put in its bucket or counted, so there is nothing
  // for the lookup to undo.
  EXPECT_EQ(VcdeFindClient(engine.clients, request.frame, false), 109);
  EXPECT_EQ(request.frame.client, nullptr);
  EXPECT_EQ(engine.engine.clientCount, 0u);
  EXPECT_EQ(engine.clients.first, nullptr);
}

TEST(ClientRecords, RemovingARecordNotInItsBucketAnswersOne) {
  ClientEngine engine;
  VcdeClient* loose = nullptr;
  ASSERT_EQ(VcdeCreateClientLocked(engine.clients, &loose, 0), 0);
  engine.clients.lockList();
  // The record was created but never put in a bucket. The refusal leaves its reference alone, so
  // the test still has to release it.
  EXPECT_EQ(VcdeRemoveClient(engine.clients, nullptr, loose), 1);
  VcdeReleaseClient(engine.clients, loose);
  engine.clients.unlockList();
}

}  // namespace
