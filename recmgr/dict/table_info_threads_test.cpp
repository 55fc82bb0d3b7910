// Eight threads refreshing one table entry while a second client raises the counter of
// its X$File row, and eight more taking holds on it and reading its definition: a held
// entry's collections never go under its holder, every refresh answers 0, and nothing
// freed is read (the sanitizers tell).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/column_appender.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"

namespace {

using recmgr::testing::AppendColumn;
using recmgr::testing::BareClient;
using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::Row;

constexpr int kThreads = 8;
// Also the counter's expected final value, as the new table's row starts at 0.
constexpr int kRaises = 20;

class TableInfoThreadsTest : public DatabaseFixture {
 protected:
  TableInfoThreadsTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}
};

// Adds 1 to CUSTOMER's counter at 95-96, as another process does; the engine's status.
uint16_t raiseCounter(BareClient& bare) {
  // The name key is 20 characters filled up with blanks; key number 1 looks up by name.
  Row key(20, ' ');
  const std::string name = "CUSTOMER";
  std::copy(name.begin(), name.end(), key.begin());
  Row row(97, 0);
  uint32_t length = 97;
  uint16_t status = bare.callKey(recmgr::testing::kBareGetEqual, row.data(), &length, 97, key, 1);
  if (status != 0) return status;
  // The counter is the last two of the row's 97 bytes, low byte first. Reading and writing back in
  // two steps loses no raise, as this one client makes them all.
  const uint16_t counter = uint16_t((row[95] | row[96] << 8) + 1);
  row[95] = uint8_t(counter);
  row[96] = uint8_t(counter >> 8);
  length = 97;
  return bare.callKey(recmgr::testing::kBareUpdate, row.data(), &length, 97, key, 1);
}

TEST_F(TableInfoThreadsTest, RefreshesAndHoldsOfOneEntryRace) {
  onWorker([&] {
    const uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", kCreateDictionary, &database), 0);
    CRecmgrDatabase* db = object(database);
    CTableInfo* entry = nullptr;
    ASSERT_EQ(db->GetTables()->NewEntry("CUSTOMER", &entry), 0);
    // Owns the entry until CreateTable has succeeded, so a failed assertion on the way frees it;
    // after that the test gives it up and keeps only the plain pointer.
    std::unique_ptr<CTableInfo> made(entry);
    made->setLocation("CUSTOMER.vkd");
    ASSERT_EQ(made->LoadDefinition(), 0);
    AppendColumn(entry, {.type = 1, .size = 4, .name = "ID"});
    AppendColumn(entry, {.type = 0, .size = 30, .name = "NAME"});
    auto* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
    ASSERT_EQ(made->CreateTable(s), 0);
    made.release();

    std::atomic<bool> done{false};
    std::atomic<int> broken{0}, holds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!done.load())
          if (entry->Refresh() != 0) ++broken;
      });
      threads.emplace_back([&] {
        // Makes at least 50 rounds even when done is set early, which is what the later check of
        // kThreads * 50 relies on.
        for (int n = 0; n < 50 || !done.load(); ++n) {
          // The columns may be read only between Hold and ReleaseHold, since a refresh in another
          // thread can replace them at other times.
          entry->Hold();
          if (entry->ColumnCount() != 2 || !entry->definitionLoaded()) ++broken;
          entry->ReleaseHold();
          ++holds;
        }
      });
    }
    BareClient bare;
    ASSERT_EQ(bare.open("C:\\DB1\\file.ddf"), 0);
    for (int raise = 0; raise < kRaises; ++raise) {
      EXPECT_EQ(raiseCounter(bare), 0);
      // Gives the refreshing threads a chance to meet intermediate counter values instead of just
      // the last one.
      std::this_thread::yield();
    }
    bare.close();
    done = true;
    // The threads use the entry, so they must end before the database is closed below.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GE(holds.load(), kThreads * 50);
    // The threads may have stopped before seeing the last raise; this refresh makes the counter's
    // value certain.
    EXPECT_EQ(entry->Refresh(), 0);
    EXPECT_EQ(entry->changeCounter(), kRaises) << "the last refresh took the last raise";
    EXPECT_EQ(entry->ColumnCount(), 2);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

}  // namespace
