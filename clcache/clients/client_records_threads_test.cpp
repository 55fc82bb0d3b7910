/*
 * Runs lookups from more than one thread against a shared table. One test checks that threads with
 * different numbers get records of their own, the other that a lookup of a busy identity blocks
 * until the record goes idle and then binds that same record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clcache/clients/client_records.h"
#include "clcache/clients/engine_identity.h"
#include "clcache/testing/client_fixture.h"

namespace {

uint32_t ThisThreadId() { return uint32_t(std::hash<std::thread::id>{}(std::this_thread::get_id())); }

TEST(ClientRecordsThreads, TwoThreadsOfOneProcessAreTwoClients) {
  ClientEngine engine;
  uint8_t engineIdentity[12];
  VcdeMakeEngineIdentity(engineIdentity, 4242, engine.clock.engineMilliseconds());
  VcdeClient* found[2] = {};
  auto run = [&](int i) {
    uint8_t id[16];
    // A thread id may be used again once its thread has ended. Adding the index keeps the two
    // numbers apart even if the first thread is done before the second starts.
    VcdeMakeClientIdentity(engineIdentity, ThisThreadId() + uint32_t(i), id);
    TestRequest request(id);
    // A failed assertion leaves only this lambda. The entry then stays null, which the checks
    // after the joins catch.
    ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
    found[i] = request.frame.client;
    VcdeSetClientState(engine.clients, found[i], VcdeClient::kIdle);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  ASSERT_NE(found[0], nullptr);
  ASSERT_NE(found[1], nullptr);
  EXPECT_NE(found[0], found[1]);
  EXPECT_EQ(found[0]->identity[12], 'B');
  EXPECT_EQ(engine.engine.clientCount, 2u);
  engine.clients.lockList();
  while (engine.clients.first != nullptr) VcdeRemoveClient(engine.clients, nullptr, engine.clients.first);
  engine.clients.unlockList();
}

TEST(ClientRecordsThreads, ARequestOfABusyIdentityWaitsUntilItIsIdle) {
  ClientEngine engine;
  auto id = TestIdentity(6, "BE");
  TestRequest first(id.data());
  ASSERT_EQ(VcdeFindClient(engine.clients, first.frame, false), 0);
  VcdeClient* client = first.frame.client;
  std::atomic<bool> bound{false};
  std::thread third([&] {
    TestRequest request(id.data());
    ASSERT_EQ(VcdeFindClient(engine.clients, request.frame, false), 0);
    EXPECT_EQ(request.frame.client, client);
    bound = true;
  });
  // The waiter yields and then sleeps on the state condition: it cannot bind yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A slow start of the thread would pass here as well, so load on the machine cannot make this
  // check fail.
  EXPECT_FALSE(bound.load());
  VcdeSetClientState(engine.clients, client, VcdeClient::kIdle);
  third.join();
  EXPECT_TRUE(bound.load());
  // The waiting thread has bound the record again, which made it busy once more.
  EXPECT_EQ(client->state, VcdeClient::kBusy);
  engine.clients.lockList();
  VcdeRemoveClient(engine.clients, nullptr, client);
  engine.clients.unlockList();
}

}  // namespace
