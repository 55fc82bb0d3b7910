// CHashTableMgr: adding, filtering and listing upper-cased names.
#include "backup/eventhook/hash_table_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/testing/library_environment.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

vq::Reference<CFileList> listOf(const std::vector<const char*>& paths) {
  vq::Reference<CFileList> list(new CFileList());
  for (const char* path : paths) list->addFile(path);
  return list;
}

std::string text(CFileList* list) { return list->getText().getBytes(); }

// The table's names, sorted (the set has no order).
std::vector<std::string> tableNames(CHashTableMgr& table) {
  vq::Reference<CFileList> files = table.getFiles();
  std::vector<std::string> names;
  for (auto entries = files->createIterator(); entries->next();) {
    names.emplace_back(entries->getName(), size_t(entries->getNameLength()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The table is a process-wide singleton, so it is released before and after a case; otherwise
// names added by one case would count as known in the next.
class HashTableMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CHashTableMgr::release();
    table_ = CHashTableMgr::getInstance();
    ASSERT_TRUE(table_);
  }
  void TearDown() override {
    // The fixture's reference goes first, since it would keep the old instance alive past the
    // release.
    table_ = nullptr;
    CHashTableMgr::release();
  }
  vq::Reference<CHashTableMgr> table_;
};

TEST_F(HashTableMgrTest, AddLeavesInTheListOnlyTheNamesNewToTheTable) {
  struct Case {
    std::vector<const char*> added;
    const char* left;
    std::vector<std::string> table;
  };
  // The rows share one table that is not cleared between them, so their order matters. Row two
  // finds C:\A held since row one and is left with C:\B; row three then finds both names held and
  // is left with nothing.
  const Case cases[] = {
      {{"c:\\a", "C:\\A"}, "\"C:\\A\"", {"C:\\A"}},
      {{"C:\\A", "c:\\b"}, "\"C:\\B\"", {"C:\\A", "C:\\B"}},
      {{"C:\\b", "c:\\A"}, "", {"C:\\A", "C:\\B"}},
      {{}, "", {"C:\\A", "C:\\B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    vq::Reference<CFileList> list = listOf(c.added);
    table_->add(list.get());
    EXPECT_EQ(text(list.get()), c.left);
    EXPECT_EQ(tableNames(*table_), c.table);
  }
}

TEST_F(HashTableMgrTest, FilterKnownKeepsUnknownNamesAndLeavesTheTable) {
  vq::Reference<CFileList> list = listOf({"c:\\a", "C:\\B"});
  table_->filterKnown(list.get());
  EXPECT_EQ(text(list.get()), "\"C:\\A\",\"C:\\B\"") << "an empty table knows nothing";

  vq::Reference<CFileList> known = listOf({"C:\\A"});
  table_->add(known.get());
  // Upper-cased, c:\A equals the held C:\A and is dropped; the other two stay in list order.
  list = listOf({"c:\\A", "c:\\b", "C:\\C"});
  table_->filterKnown(list.get());
  EXPECT_EQ(text(list.get()), "\"C:\\B\",\"C:\\C\"");
  // Still one name: filterKnown did not insert the two it let through.
  EXPECT_EQ(tableNames(*table_), (std::vector<std::string>{"C:\\A"}));
}

TEST_F(HashTableMgrTest, ClearEmptiesAndGetFilesOfAnEmptyTableIsEmpty) {
  EXPECT_TRUE(table_->getFiles()->isEmpty());
  vq::Reference<CFileList> list = listOf({"C:\\A", "C:\\B"});
  table_->add(list.get());
  table_->clear();
  EXPECT_TRUE(table_->getFiles()->isEmpty());
  // C:\A was in the table before the clear, so it would be dropped here if clear had kept it.
  list = listOf({"C:\\A"});
  table_->add(list.get());
  EXPECT_EQ(text(list.get()), "\"C:\\A\"") << "new again after the clear";
}

}  // namespace
