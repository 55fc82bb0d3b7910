// Eight threads reading index cursors of one table entry while the worker reloads its
// segments from index.ddf again and again, or creates and drops an index: the cursor
// reads a row under the segment list's lock, so no reader sees a segment, a name or
// the bookmark pseudo-index being replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dict/indexes.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/customer_fixture.h"

namespace {

using recmgr::testing::Row;

class IndexesThreads : public recmgr::testing::CustomerFixture<recmgr::testing::DefaultVersion> {};

TEST_F(IndexesThreads, CursorReadersRaceReloadsOfTheSegments) {
  withCustomer([&] {
    ASSERT_EQ(recmgr::testing::WriteRawRows("C:\\DB1\\index.ddf",
                                            {Row{4, 0, 19, 0, 0, 0, 0, 0, 0x82, 0x01},
                                             Row{4, 0, 21, 0, 1, 0, 0, 0, 0x83, 0x01},
                                             Row{4, 0, 20, 0, 1, 0, 1, 0, 0x83, 0x01}}),
              0);
    remake();
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&] {
        CIndexes cursor(entry_.get(), nullptr, nullptr);
        while (!done) {
          for (uint32_t code = kRecmgrMoveRestart; cursor.Move(code, 0, 0) == 0; code = 1) {
            char name[32] = {};
            int32_t part = -1;
            const int32_t status = cursor.RetrieveColumn(37, name, sizeof name, nullptr, 0);
            cursor.RetrieveColumn(34, &part, sizeof part, nullptr, 0);
            const std::string column = name;
            if (status == 0 && column != "ID" && column != "BORN" && column != "NAME") ++misses;
          }
        }
      });
    }
    CIndexes loader(entry_.get(), nullptr, nullptr);
    for (int i = 0; i < 40; ++i)
      if (loader.Load() != 0) ++misses;
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(loader.CountSegments(1), 2);
  });
}

TEST_F(IndexesThreads, CursorReadersRaceCreatesAndDropsOfAnIndex) {
  withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    ASSERT_EQ(opening_->SetOption(3, reinterpret_cast<intptr_t>("UseBookmarks,1"), 0), 0);
    CIndexes writer(entry_.get(), opening_, nullptr);
    ASSERT_EQ(writer.CreateIndex("BYBORN", 0, std::string("BORN\0\0", 6).c_str()), 0);
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&] {
        // Each reader walks a cursor of its own; all share the entry's lists.
        CIndexes cursor(entry_.get(), opening_, nullptr);
        while (!done) {
          for (uint32_t code = kRecmgrMoveRestart; cursor.Move(code, 0, 0) == 0; code = 1) {
            char name[32] = {};
            char column[32] = {};
            int32_t handle = 0;
            if (cursor.RetrieveColumn(31, name, sizeof name, nullptr, 0) != 0) continue;
            cursor.RetrieveColumn(35, &handle, sizeof handle, nullptr, 0);
            cursor.RetrieveColumn(37, column, sizeof column, nullptr, 0);
            const std::string shown = name;
            if (shown != "BYBORN" && shown != "BYID" && shown != "_BOOKMARK" && !shown.empty()) ++misses;
          }
        }
      });
    }
    // BYID is unique: each create takes the pseudo-index away, each drop brings it back.
    for (int i = 0; i < 20; ++i) {
      if (writer.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()) != 0) ++misses;
      if (writer.DropIndex("BYID") != 0) ++misses;
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(writer.CountSegments(kBookmarkIndex), 1);
    EXPECT_EQ(writer.GetCount(), 2);
  });
}

}  // namespace
