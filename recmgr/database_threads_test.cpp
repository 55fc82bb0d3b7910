// Databases opened and closed by racing threads through the exports against the engine
// stand-in: every open of "DB1" while another is held gets the held object, and the
// last close leaves none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "recmgr/handle_table.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/dbnames_fixture.h"

namespace {

using recmgr::testing::DbnamesFixture;

constexpr int kThreads = 16;
constexpr int kOpensEach = 200;

class DatabaseThreadsTest : public DbnamesFixture {
 protected:
  void SetUp() override {
    DbnamesFixture::SetUp();
    std::filesystem::create_directories(hostPath("C:\\DB1\\"));
    ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  }
  static uint32_t openDb1(uint32_t session, int32_t mode) {
    uint32_t handle = 0;
    return RovaOpenDatabase(session, "DB1", &handle, mode, "", "") == 0 ? handle : 0;
  }
  // Each thread opens and closes "DB1" on a session of its own; `held` (0: none) is the
  // object every open must get. The number of opens that failed or got another.
  static int race(uint32_t held) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        uint32_t session = 0;
        if (RovaBeginSession(&session, "", "", "") != 0) {
          wrong += kOpensEach;
          return;
        }
        for (int i = 0; i < kOpensEach; ++i) {
          uint32_t handle = openDb1(session, 0);
          auto* db = static_cast<CRecmgrDatabase*>(RecmgrHandleFind(handle, RecmgrHandleKind::kDatabase));
          if (!db || (held && handle != held) || std::strcmp(db->GetName(), "DB1") != 0) ++wrong;
          if (handle) RovaCloseDatabase(0, handle);
        }
        RovaEndSession(session);
      });
    }
    for (std::thread& t : threads) t.join();
    return wrong.load();
  }
};

TEST_F(DatabaseThreadsTest, OpensWhileOneIsHeldShareItAndNoneIsLeft) {
  onWorker([&] {
    uint32_t session = 0;
    ASSERT_EQ(RovaBeginSession(&session, "", "", ""), 0);
    uint32_t held = openDb1(session, 0x1000000);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(race(held), 0);
    auto* db = static_cast<CRecmgrDatabase*>(RecmgrHandleFind(held, RecmgrHandleKind::kDatabase));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->openCount(), 1);
    EXPECT_EQ(RovaCloseDatabase(0, held), 0);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
  EXPECT_EQ(race(0), 0);
  EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
}

}  // namespace
