// The database object through the database exports against the engine stand-in: what
// an opening reads and writes (file.ddf read raw), how texts are classified and
// shared, secured dictionaries, optional files and faults, the catalogue counter
// against a second client, and the collating look-up.
#include <gtest/gtest.h>

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/components/testing/component_registration.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/open_databases.h"
#include "recmgr/rova_api.h"
#include "recmgr/server_locations.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;

constexpr int32_t kFileNotFound = -4987;

std::string rowName(const Row& row) {
  std::string name(reinterpret_cast<const char*>(row.data()) + 2, 20);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

size_t tableEntries(CRecmgrDatabase* db) { return size_t(db->GetTables()->GetCount()); }

CTableInfo* entry(CRecmgrDatabase* db, const char* name) {
  return static_cast<CTableInfo*>(db->GetTables()->FindByName(name));
}

class DefaultProfileDatabaseTest : public DatabaseFixture {
 protected:
  DefaultProfileDatabaseTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}
};

class UriProfileDatabaseTest : public DatabaseFixture {
 protected:
  UriProfileDatabaseTest() : DatabaseFixture(recmgr::testing::kUriProfile) {}
};

TEST_F(DefaultProfileDatabaseTest, ARegisteredNameOnAnEmptyDirectoryCreatesItsDictionary) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1;C:\\DAT"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
    CRecmgrDatabase* db = object(database);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->GetName(), "DB1");
    EXPECT_STREQ(db->GetDictionaryPath(), "C:\\DB1");
    EXPECT_STREQ(db->GetDataPath(), "C:\\DB1;C:\\DAT");
    EXPECT_TRUE(db->dictionaryCreated());
    std::vector<Row> files = rows();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(rowName(files[0]), "X$File");
    EXPECT_EQ(rowName(files[1]), "X$Field");
    EXPECT_EQ(rowName(files[2]), "X$Index");
    EXPECT_FALSE(db->IsSecured());
    uint16_t flag = 0xFFFF;
    EXPECT_EQ(RovaIsDatabaseSecured(database, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(tableEntries(db), 3u);
    for (const char* name : {"X$File", "X$Field", "X$Index"}) {
      ASSERT_NE(entry(db, name), nullptr) << name;
      EXPECT_TRUE(entry(db, name)->tableFlags() & kTableFlagDictionary) << name;
    }
    EXPECT_EQ(db->catalogueCounter(), 3);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaIsDatabaseSecured(database, &flag), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaCloseDatabase(0, database), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(DefaultProfileDatabaseTest, ARegisteredNameOnAMissingDirectoryOpensNothing) {
  ASSERT_EQ(addName("DB2", "C:\\DB2", "C:\\DB2"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0xFFFF;
    EXPECT_EQ(open(session, "DB2", 0, &database), kFileNotFound);
    EXPECT_EQ(database, 0u);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(DefaultProfileDatabaseTest, APathOpensUnderItsOwnText) {
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", kCreateDictionary, &database), 0);
    EXPECT_STREQ(object(database)->GetName(), "C:\\DB1");
    EXPECT_STREQ(object(database)->GetDictionaryPath(), "C:\\DB1");
    EXPECT_FALSE(object(database)->defaultDb());
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

}  // namespace
