// Open tables of eight sessions walking T1 at once, each its own table on the shared
// database, while another client inserts records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "recmgr/dict/recmgr_table.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/table_fixture.h"

namespace {

class RealTableThreadsTest : public recmgr::testing::TableFixture<recmgr::testing::T1Default> {};

TEST_F(RealTableThreadsTest, SessionsWalkTheirOwnTablesWhileAnotherClientInserts) {
  std::vector<int32_t> ids;
  // IDs 10 to 200 in tens. The other client adds 15 to 405, ending in 5, so its keys never meet
  // these.
  for (int32_t id = 1; id <= 20; ++id) ids.push_back(id * 10);
  withT1(ids, [&] {
    std::atomic<bool> inserting{true};
    // The threads only count what goes wrong; the total is checked once, after they have been
    // joined.
    std::atomic<int> failures{0};
    std::thread other([&] {
      for (int32_t id = 1; id <= 40; ++id)
        if (insertRecord(id * 10 + 5) != 0) ++failures;
      inserting = false;
    });
    std::vector<std::thread> walkers;
    for (int w = 0; w < 8; ++w) {
      walkers.emplace_back([&] {
        uint32_t session = 0, database = 0, table = 0;
        if (RovaBeginSession(&session, "walker", "", "") != 0 ||
            RovaOpenDatabase(session, "C:\\DB1", &database, 0, "", "") != 0 ||
            RovaOpenTable(session, database, "T1", 0, 0, &table) != 0 || RovaSetTableIndex(0, table, "ByID") != 0) {
          ++failures;
          return;
        }
        // The test stands at the end, so a walker makes at least one full walk even if the inserts
        // are already over.
        do {
          // Each walk is in ID order and sees at least the records that were there.
          int32_t seen = 0, last = -1;
          int32_t status = RovaMove(0, table, kRecmgrMoveFirst, 0);
          for (; status == 0; status = RovaMove(0, table, 1, 0)) {
            const int32_t id = idOf(table);
            // A repeated ID fails as well as a falling one.
            if (id <= last) ++failures;
            last = id;
            ++seen;
          }
          // Records inserted during a walk may or may not be met, so 20 is a lower bound and not
          // an exact count.
          if (status != kRecmgrNoFurtherEntry || seen < 20) ++failures;
          int32_t count = 0;
          if (RovaGetRecordCount(table, &count) != 0 || count < 20) ++failures;
        } while (inserting);
        // Closes in the reverse of the opening order: table, database, session.
        if (RovaCloseTable(0, table) != 0 || RovaCloseDatabase(0, database) != 0) ++failures;
        RovaEndSession(session);
      });
    }
    other.join();
    for (std::thread& walker : walkers) walker.join();
    EXPECT_EQ(failures.load(), 0);
  });
}

}  // namespace
