// Eight threads walking table-list cursors while a second client's changes, each
// raising the catalogue counter by two, force full reloads of the list in another
// thread: every row read is a whole entry (a name the catalogue holds, with its flags),
// and nothing freed is read (the sanitizers tell).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;

constexpr int kWalkers = 8;
constexpr int kWalksEach = 15;
constexpr int kChanges = 12;

class TablesThreadsTest : public DatabaseFixture {
 protected:
  TablesThreadsTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}
};

// A row's name and flags fit one entry: a dictionary table with bit 31, or one of the
// second client's tables without it.
bool wholeEntry(const std::string& name, uint32_t flags) {
  if (name == "X$File" || name == "X$Field" || name == "X$Index") return flags == 0x80000000u;
  return name.size() == 3 && name[0] == 'T' && flags == 0;
}

TEST_F(TablesThreadsTest, CursorsReadWholeEntriesWhileReloadsReplaceThem) {
  onWorker([&] {
    const uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", kCreateDictionary, &database), 0);
    CRecmgrDatabase* db = object(database);
    std::atomic<bool> done{false};
    std::atomic<int> broken{0}, rowsRead{0};
    std::vector<std::thread> walkers;
    for (int t = 0; t < kWalkers; ++t) {
      walkers.emplace_back([&] {
        for (int walk = 0; walk < kWalksEach || !done.load(); ++walk) {
          int32_t record[9] = {36};
          if (RovaGetDatabaseTableInfo(0, database, record) != 0) {
            ++broken;
            continue;
          }
          const uint32_t cursor = uint32_t(record[1]);
          for (int32_t s = RovaMove(0, cursor, kRecmgrMoveRestart, 0); s == 0; s = RovaMove(0, cursor, 1, 0)) {
            char name[21];
            uint32_t flags = 0;
            const int32_t named = RovaRetrieveColumn(0, cursor, 9, name, sizeof name, nullptr, 0);
            const int32_t flagged = RovaRetrieveColumn(0, cursor, 14, &flags, 4, nullptr, 0);
            // A reload may shorten the list under the cursor: then there is no row.
            if (named == kRecmgrNoFurtherEntry && flagged == kRecmgrNoFurtherEntry) continue;
            if (named != 0 || flagged != 0 || !wholeEntry(name, flags)) ++broken;
            ++rowsRead;
          }
          if (RovaCloseTable(0, cursor) != 0) ++broken;
        }
      });
    }
    std::thread reloader([&] {
      while (!done.load()) {
        if (db->CheckCatalogVersion() != 0) ++broken;
        std::this_thread::yield();
      }
    });
    uint16_t counter = storedCounter();
    for (int change = 0; change < kChanges; ++change) {
      // T10 to T13 come, go and come again.
      const uint16_t id = uint16_t(10 + change % 4);
      const std::string name = "T" + std::to_string(id);
      const bool adding = (change / 4) % 2 == 0;
      EXPECT_EQ(adding ? insertTable(id, name, name + ".vkd") : deleteTable(id), 0);
      counter = uint16_t(counter + 2);
      EXPECT_EQ(setCounter(id, counter), 0);
    }
    done = true;
    for (std::thread& w : walkers) w.join();
    reloader.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(db->CheckCatalogVersion(), 0);
    EXPECT_EQ(db->GetTables()->GetCount(), 7) << "the reloads brought the last changes";
    EXPECT_GT(rowsRead.load(), kWalkers * kWalksEach * 3 - 1);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

}  // namespace
