// Eight threads finding columns by name and reading index names while one grows the
// index-name list: finds hold the element list's lock and index-name reads copy under
// the name list's own, so no reader sees a half-grown list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_fixture.h"

namespace {

using recmgr::testing::ColumnShape;
using recmgr::testing::MakeColumn;

TEST(ColumnsThreads, FindersAndIndexNameReadersRaceAGrowingNameList) {
  CTableInfo entry(nullptr, "PEOPLE");
  // The element list goes into the entry's slot before any column is added or any thread starts.
  entry.columnsSlot() = RecmgrNewElementList(false);
  ASSERT_NE(entry.columnsSlot(), nullptr);
  CColumns columns(&entry, nullptr);
  const std::vector<std::string> names = {"ID", "NAME", "BORN", "CITY", "ZIP"};
  for (size_t i = 0; i < names.size(); ++i) {
    ColumnShape shape;
    shape.name = names[i].c_str();
    shape.offset = uint16_t(i * 4);
    shape.size = 4;
    ASSERT_EQ(columns.Add(MakeColumn(&entry, shape).release()), 0);
  }
  ASSERT_EQ(columns.SetIndexName(0, "BY_ID"), 0);

  // Worker threads count their failures here instead of asserting, and the main thread checks the
  // total once after the joins.
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Adding t staggers the threads: at i = 0 thread 0 looks for ID while thread 6 looks for
        // NAME.
        const std::string& name = names[size_t(i + t) % names.size()];
        const CColumnInfo* column = columns.FindByName(name.c_str());
        if (column == nullptr || name != column->name()) ++misses;
        char index[CColumns::kIndexNameSlot] = {};
        // Name 0 is set before the threads start and the grower never writes it, so each read must
        // return it whole.
        if (!columns.IndexNameAt(0, index) || std::strcmp(index, "BY_ID") != 0) ++misses;
        // i % 300 sweeps 0 to 299, meeting names already set, ones not set yet and odd numbers
        // that get none. A false return or an empty name is accepted; other text must begin with
        // IX or be BY_ID.
        if (columns.IndexNameAt(i % 300, index) && index[0] != '\0' && std::strncmp(index, "IX", 2) != 0 &&
            std::strcmp(index, "BY_ID") != 0)
          ++misses;
        if (columns.IndexNumberByName("BY_ID") != 0) ++misses;
      }
    });
  }
  std::thread grower([&] {
    // Even numbers only, 2 to 298, so the list grows 149 times with an unnamed number between
    // neighbours.
    for (int number = 2; number < 300; number += 2) {
      const std::string name = "IX" + std::to_string(number);
      if (columns.SetIndexName(number, name.c_str()) != 0) ++misses;
    }
  });
  // The threads hold references to this function's locals, so all must be joined before it
  // returns.
  grower.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(columns.IndexNumberByName("IX298"), 298);
}

}  // namespace
