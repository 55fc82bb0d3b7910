// The service items in the engine's own process, over a real dispatcher: the table,
// building and running blocks (also copies of them), the client's session kept by
// BUILD_CLIENT, code pages, registration, and the services after the engine's stop.
#include "platform/vcde/hook/hook_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/hook/request_block_adaptor.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::hook {
namespace {

constexpr pid_t kClientPid = 4242;
const std::string kFile = "C:\\data\\a.dat";

// g_ownClientId and g_contextClientId of the handler.
const uint8_t kOwnId[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 'S', 'W', 0, 2};
// Differs from kOwnId in bytes 10, 11 and 15, so the two identities get separate sessions.
const uint8_t kContextId[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0, 3};

using server::testing::nameOf;

// The typed services of a table.
struct Table {
  // An item missing from the list leaves its pointer null, which is how the omission test sees it.
  explicit Table(const std::vector<HookItem>& items) {
    for (const HookItem& item : items) {
      switch (item.id) {
        // A void* carries no signature, so each case must cast to the type of the C function
        // behind that id.
        case HOOK_BUILD_REQUEST: build = reinterpret_cast<HookBuildRequestFn>(item.fn); break;
        case HOOK_BUILD_CLIENT_REQUEST: buildClient = reinterpret_cast<HookBuildRequestFn>(item.fn); break;
        case HOOK_RELEASE_REQUEST: release = reinterpret_cast<HookReleaseRequestFn>(item.fn); break;
        case HOOK_PASS_REQUEST: pass = reinterpret_cast<HookRunRequestFn>(item.fn); break;
        case HOOK_EXECUTE_REQUEST: execute = reinterpret_cast<HookRunRequestFn>(item.fn); break;
        case HOOK_REGISTER_CALLBACK: registerCallback = reinterpret_cast<HookCallbackServiceFn>(item.fn); break;
        case HOOK_UNREGISTER_CALLBACK: unregisterCallback = reinterpret_cast<HookCallbackServiceFn>(item.fn); break;
        case HOOK_STARTUP_QUERY: startupQuery = reinterpret_cast<HookStartupQueryFn>(item.fn); break;
        case HOOK_GET_CODE_PAGE: codePage = reinterpret_cast<HookGetCodePageFn>(item.fn); break;
      }
    }
  }
  HookBuildRequestFn build = nullptr;
  HookBuildRequestFn buildClient = nullptr;
  HookReleaseRequestFn release = nullptr;
  HookRunRequestFn pass = nullptr;
  HookRunRequestFn execute = nullptr;
  HookCallbackServiceFn registerCallback = nullptr;
  HookCallbackServiceFn unregisterCallback = nullptr;
  HookStartupQueryFn startupQuery = nullptr;
  HookGetCodePageFn codePage = nullptr;
};

// A block moved to another address and the original spoilt: all that may work is
// what the bytes carry.
EngineRequestBlock* moveAway(EngineRequestBlock& original, std::vector<uint8_t>& storage) {
  // The 3 bytes in front put the copy at an address not aligned for its pointers. The result
  // points into storage, which must stay alive and keep its size while the copy is in use.
  storage.assign(sizeof original + 3, 0);
  std::memcpy(storage.data() + 3, &original, sizeof original);
  // A service that went back to the original's address would find only this pattern.
  std::memset(&original, 0xA5, sizeof original);
  return reinterpret_cast<EngineRequestBlock*>(storage.data() + 3);
}

class HookServicesTest : public server::testing::DispatcherHarness {
 protected:
  // Runs op 14 with a one-key spec and the name of kFile through the services themselves, so build
  // and execute must both work before a test body starts. A fatal failure in the base set-up ends
  // this one at once.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DispatcherHarness::SetUp());
    uint8_t pos[128] = {};
    std::vector<uint8_t> spec = oneKeySpec();
    std::vector<uint8_t> name = nameOf(kFile);
    // The block keeps pointers to the lengths, not their values, so these variables must live
    // until the run is over.
    uint32_t specLength = uint32_t(spec.size());
    uint32_t nameLength = uint32_t(name.size());
    EngineRequestBlock b{};
    ASSERT_EQ(table_.build(&b, 14, pos, spec.data(), &specLength, specLength, name.data(), &nameLength,
                           nameLength, -1, kOwnId),
              0);
    ASSERT_EQ(table_.execute(&b), 0);
  }

  // The client's own request, as the engine runs it: a session of pid kClientPid.
  server::EngineRequest clientRequest(uint32_t op, std::vector<uint8_t> key = {}, uint32_t dataBufferSize = 0) {
    server::EngineRequest r;
    r.op = op;
    r.clientRecord[31] = 9;
    r.key = std::move(key);
    // Taken before the key is padded: a key of 3 bytes gives a keyLength of 3 in a buffer of 255.
    r.keyLength = uint32_t(r.key.size());
    r.key.resize(255);
    r.keyBufferSize = 255;
    r.data.resize(dataBufferSize);
    r.dataBufferSize = dataBufferSize;
    return r;
  }
  std::shared_ptr<server::Session> clientSession(uint32_t codePage = wire::kCodePageUtf8) {
    server::ClientIdentity id{};
    // The same 9 that clientRequest puts in byte 31 of its record.
    id[15] = 9;
    return sessions_.obtain(kClientPid, id, codePage);
  }

  // Declaration order matters here: the settings feed the services, and the table is taken from
  // the finished services, which also makes them the current object. All this happens before SetUp
  // runs.
  HookSettings settings_;
  HookServices services_{sessions_, dispatcher_, settings_};
  Table table_{services_.table()};
};

TEST_F(HookServicesTest, TheTableHoldsTheNineItemsInOrder) {
  std::vector<uint32_t> ids;
  for (const HookItem& item : services_.table()) {
    ids.push_back(item.id);
    void* fn = item.fn;  // packed: read, never bound to a reference
    EXPECT_NE(fn, nullptr);
  }
  // The ids are spelled out as numbers, so a changed constant fails here as well as a changed
  // order.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x8100, 0x8101, 0x8102, 0x8103, 0x8104, 0x8105, 0x8106, 0x810E, 0x8112}));
}

TEST_F(HookServicesTest, OmittedItemsAreLeftOutAndTheStartupQueryAnswersItsSetting) {
  HookSettings settings;
  settings.omittedItems = {HOOK_STARTUP_QUERY, HOOK_PASS_REQUEST};
  settings.startupQueryResult = 5;
  // Its table() moves the process-wide entry away from the fixture's services, and the call
  // further down moves it back.
  HookServices other(sessions_, dispatcher_, settings);
  std::vector<HookItem> items = other.table();
  // Nine items less the two omitted.
  EXPECT_EQ(items.size(), 7u);
  for (const HookItem& item : items) {
    EXPECT_NE(item.id, HOOK_STARTUP_QUERY);
    EXPECT_NE(item.id, HOOK_PASS_REQUEST);
  }
  uint32_t version = 0;
  EXPECT_EQ(Table(items).startupQuery, nullptr);
  // The default answer, from the fixture's services made current again.
  Table plain(services_.table());
  EXPECT_EQ(plain.startupQuery(1, &version), 0);
  EXPECT_EQ(version, 11u);
  // The 5 set on the first object could not be asked for, since its query item is omitted. This
  // one omits nothing.
  HookSettings failing;
  failing.startupQueryResult = 5;
  HookServices third(sessions_, dispatcher_, failing);
  Table answersFive(third.table());
  // Set back to 0, so the 11 below proves that a failing answer still writes the version.
  version = 0;
  EXPECT_EQ(answersFive.startupQuery(1, &version), 5);
  EXPECT_EQ(version, 11u);
}

TEST_F(HookServicesTest, BuildFailsWithOneOnNullArguments) {
  uint32_t length = 0;
  EngineRequestBlock b{};
  for (HookBuildRequestFn build : {table_.build, table_.buildClient}) {
    // Each null is passed with the other pointer valid, so neither check can hide the other.
    EXPECT_EQ(build(nullptr, 26, nullptr, nullptr, &length, 0, nullptr, nullptr, 0, 0, kOwnId), 1);
    EXPECT_EQ(build(&b, 26, nullptr, nullptr, &length, 0, nullptr, nullptr, 0, 0, nullptr), 1);
  }
  EXPECT_EQ(table_.release(nullptr), 1);
}

TEST_F(HookServicesTest, BuildFillsEveryFieldAndReleaseOnlyClearsTheFlags) {
  uint8_t pos[128] = {};
  uint8_t data[20] = {};
  uint8_t key[10] = {};
  uint32_t dataLength = 20, keyLength = 4;
  EngineRequestBlock b;
  // With every byte set beforehand, the zeros expected in status and reserved can come only from
  // the build. It also shows that an engine build ignores the old client field.
  std::memset(&b, 0xEE, sizeof b);
  // Data size 20, key size 10 and key number -126 all differ, so swapped arguments would show.
  ASSERT_EQ(table_.build(&b, 65, pos, data, &dataLength, 20, key, &keyLength, 10, -126, kOwnId), 0);
  EXPECT_EQ(b.tag, kRequestBlockTag);
  EXPECT_EQ(b.op, 65u);
  EXPECT_EQ(b.posBlock, pos);
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.dataLen, &dataLength);
  EXPECT_EQ(b.dataBufSize, 20u);
  EXPECT_EQ(b.key, key);
  EXPECT_EQ(b.keyLen, &keyLength);
  EXPECT_EQ(b.keyBufSize, 10u);
  EXPECT_EQ(b.keyNumber, -126);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.flags, kBuiltByEngine);
  EXPECT_EQ(b.reserved, 0);
  ASSERT_NE(b.client, nullptr);

  EngineRequestBlock again{};
  ASSERT_EQ(table_.build(&again, 1, pos, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kOwnId), 0);
  EXPECT_EQ(again.client, b.client) << "one own session per identity";
  ASSERT_EQ(table_.build(&again, 1, pos, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kContextId), 0);
  EXPECT_NE(again.client, b.client);

  // A snapshot to compare with after the release.
  EngineRequestBlock before = b;
  EXPECT_EQ(table_.release(&b), 0);
  EXPECT_EQ(b.flags, 0);
  EXPECT_EQ(table_.release(&b), 0) << "a double release is harmless";
  // Flags are the one field allowed to change, so they are put back before the blocks are compared
  // byte by byte.
  b.flags = before.flags;
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "release changes nothing else";
}

TEST_F(HookServicesTest, CopiesOfBuiltBlocksOpenQueryAndCloseInTheOwnSession) {
  uint8_t pos[128] = {};
  std::vector<uint8_t> name = nameOf(kFile);
  uint32_t nameLength = uint32_t(name.size());
  uint32_t noData = 0;
  EngineRequestBlock open{};
  ASSERT_EQ(table_.build(&open, 0, pos, nullptr, &noData, 0, name.data(), &nameLength, nameLength, 0, kOwnId), 0);
  std::vector<uint8_t> storage;
  EngineRequestBlock* copy = moveAway(open, storage);
  EXPECT_EQ(table_.execute(copy), 0);
  // Read by value first, because the copy is not aligned.
  uint16_t stored = copy->status;
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(std::memcmp(pos, "VQPB", 4), 0) << "the engine filled the position block";

  // Both input and output: the answer replaces these bytes. Offset 4 starts out as 4, so the 1
  // found there later cannot be left over from the input.
  uint8_t figures[20] = {'E', 'x', 'S', 't', 4};
  uint32_t figuresLength = 20;
  EngineRequestBlock query{};
  // The position block filled by the open ties this query to the same cursor, although it is a new
  // block.
  ASSERT_EQ(table_.build(&query, 65, pos, figures, &figuresLength, 20, nullptr, nullptr, 0, 0, kOwnId), 0);
  EngineRequestBlock queryCopy = query;
  EXPECT_EQ(table_.pass(&queryCopy), 0);
  EXPECT_EQ(figuresLength, 20u);
  EXPECT_EQ(wire::getU32(figures + 4), 1u) << "open once";

  EngineRequestBlock close{};
  ASSERT_EQ(table_.build(&close, 1, pos, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kOwnId), 0);
  // Copied before either block runs, so both name the same open cursor and the second run finds it
  // gone.
  EngineRequestBlock closeCopy = close;
  EXPECT_EQ(table_.execute(&closeCopy), 0);
  EXPECT_EQ(table_.execute(&close), 3) << "closed already";
  // Each block holds the status of its own run; the copy's success does not show in the original.
  EXPECT_EQ(close.status, 3);
}

TEST_F(HookServicesTest, BuildClientKeepsTheClientsSessionOfACopiedBlock) {
  auto session = clientSession();
  server::EngineRequest request = clientRequest(0, nameOf(kFile));
  // The block points into the request's buffers, so the request has to outlive it and its copies.
  EngineRequestBlock engineBlock = blockFor(request, session.get());
  std::vector<uint8_t> storage;
  EngineRequestBlock* copy = moveAway(engineBlock, storage);
  ASSERT_EQ(table_.pass(copy), 0) << "the client's open, handed on through a copy";
  // Taken after the pass, once the open has filled it. The closes below work on this copy.
  std::array<uint8_t, 128> pos = request.positionBlock;

  // The handler's end request in the client's name: 0x8112 on a copy of the block.
  EngineRequestBlock own{};
  // This attempt comes before the client's own close: it must fail while the cursor is still open,
  // or it would prove nothing about whose cursor it is.
  ASSERT_EQ(table_.build(&own, 1, pos.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kOwnId), 0);
  EXPECT_EQ(table_.execute(&own), 3) << "the engine's own session has no such cursor";

  // Starting from a copy of the client's block brings its session along, so the identity passed
  // below is not used.
  EngineRequestBlock forClient = *copy;
  ASSERT_EQ(table_.buildClient(&forClient, 1, pos.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kContextId),
            0);
  EXPECT_EQ(forClient.client, session.get());
  EXPECT_EQ(forClient.flags, kBuiltForClient);
  EXPECT_EQ(table_.execute(&forClient), 0) << "closed in the client's session";

  // A zeroed block has a null client, so the build falls back to the engine's session for
  // kContextId.
  EngineRequestBlock fresh{};
  ASSERT_EQ(table_.buildClient(&fresh, 26, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kContextId), 0);
  EXPECT_NE(fresh.client, nullptr) << "no session in the block: that of the identity";
}

TEST_F(HookServicesTest, PassOfABackupCommandLeavesDataAndLengthAndStoresTheStatus) {
  auto session = clientSession();
  server::EngineRequest request = clientRequest(42, {}, 2);
  request.keyNumber = -1;
  request.data = {'A', 0};
  request.dataLength = 2;
  EngineRequestBlock block = blockFor(request, session.get());
  // A value the run would not give by itself, so the 0 expected below must have been stored. It is
  // set before the copy is made, so the copy starts with it.
  block.status = 77;
  EngineRequestBlock copy = block;
  EXPECT_EQ(table_.pass(&copy), 0);
  EXPECT_EQ(copy.status, 0);
  // The copied block still points at the request's data, so a write by the run would show here.
  EXPECT_EQ(request.data, (std::vector<uint8_t>{'A', 0}));
  EXPECT_EQ(request.dataLength, 2u);
}

TEST_F(HookServicesTest, RunsStayInsideTheBlocksBuffers) {
  // A version answer is 15 bytes; a buffer of 10 gets two records and a length of 10.
  uint8_t data[12];
  // Ten bytes are lent to the service and the last two stand guard with this pattern.
  std::memset(data, 0xCC, sizeof data);
  uint32_t length = 0;
  EngineRequestBlock b{};
  // The length starts at 0 and the size is 10: the size sets the room for the answer, and the
  // length only receives how much was written.
  ASSERT_EQ(table_.build(&b, 26, nullptr, data, &length, 10, nullptr, nullptr, 0, 0, kOwnId), 0);
  EXPECT_EQ(table_.execute(&b), 0);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(data[0], 11);
  EXPECT_EQ(data[10], 0xCC);
  EXPECT_EQ(data[11], 0xCC);
  // The null client is turned away before the dispatcher is reached, yet the C entry still stores
  // the 1 in the block.
  EngineRequestBlock none{};
  EXPECT_EQ(table_.execute(&none), 1) << "a block with no session";
  EXPECT_EQ(none.status, 1);
}

TEST_F(HookServicesTest, CodePageIsThatOfTheBlocksSession) {
  // A code page other than that of the engine's own sessions, so the two answers can be told
  // apart.
  auto session = clientSession(437);
  server::EngineRequest request = clientRequest(26);
  EngineRequestBlock block = blockFor(request, session.get());
  uint32_t cp = 0;
  EXPECT_EQ(table_.codePage(&block, &cp), 0);
  EXPECT_EQ(cp, 437u);
  EngineRequestBlock own{};
  ASSERT_EQ(table_.build(&own, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, kOwnId), 0);
  EXPECT_EQ(table_.codePage(&own, &cp), 0);
  // Own sessions are made with wire::kCodePageUtf8, which is this 8.
  EXPECT_EQ(cp, 8u);
  EngineRequestBlock none{};
  EXPECT_EQ(table_.codePage(&none, &cp), 1);
}

// Globals, because the callback is a plain function pointer and cannot capture anything.
std::atomic<bool> g_release{false};
std::atomic<int> g_inside{0};
// Reports that it was entered, then stays inside until the test lets it go.
uint32_t holdingCallback(EngineRequestBlock*) {
  ++g_inside;
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --g_inside;
  return 0;
}

TEST_F(HookServicesTest, UnregisterWaitsUntilNoThreadIsInsideTheCallback) {
  EXPECT_EQ(table_.registerCallback(nullptr), 1);
  ASSERT_EQ(table_.registerCallback(&holdingCallback), 0);
  // Goes straight to the slot, so this thread is inside the callback without being counted as a
  // service call.
  std::thread caller([&] {
    EngineRequestBlock b{};
    uint32_t result;
    services_.callbacks().call(b, &result);
  });
  while (g_inside.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above makes sure a callback is running before the unregister starts; otherwise it
  // would have nothing to wait for.
  std::atomic<bool> returned{false};
  std::thread unregister([&] {
    table_.unregisterCallback(&holdingCallback);
    returned = true;
  });
  // Gives the second thread time to reach the slot. Had it not waited there, returned would be
  // true by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "unregistered while a callback ran";
  // Must come before the joins: the callback loops until this is set, and the unregister waits for
  // the callback.
  g_release = true;
  caller.join();
  unregister.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(services_.callbacks().current(), nullptr);
}

TEST_F(HookServicesTest, AfterTheStopTheServicesAnswerWithoutTheEngine) {
  // The table's pointers stay callable afterwards, since they are plain functions and not members
  // of the closed object.
  services_.close();
  uint32_t length = 0;
  uint8_t data[16];
  EngineRequestBlock b{};
  EXPECT_EQ(table_.build(&b, 26, nullptr, data, &length, 16, nullptr, nullptr, 0, 0, kOwnId), 1);
  // The session table itself is still open and used directly; close() shut only the way in for
  // hooks.
  auto session = clientSession();
  server::EngineRequest request = clientRequest(26, {}, 16);
  EngineRequestBlock block = blockFor(request, session.get());
  // The block names a live session, so this 2 comes from the shut entry and not from the check for
  // a missing session, which would give 1.
  EXPECT_EQ(table_.execute(&block), kStatusEngineFailure);
  EXPECT_EQ(block.status, kStatusEngineFailure);
  EXPECT_EQ(request.dataLength, 0u) << "nothing was run";
}

}  // namespace
}  // namespace vcde::hook
