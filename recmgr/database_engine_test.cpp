// The database object through the database exports against the engine stand-in: what
// an opening reads and writes (file.ddf read raw), how texts are classified and
// shared, secured dictionaries, optional files and faults, the catalogue counter
// against a second client, and the collating look-up.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/components/testing/component_registration.h"
#include "platform/win32/directories.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/handle_table.h"
#include "recmgr/open_databases.h"
#include "recmgr/rova_api.h"
#include "recmgr/server_locations.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/library_environment.h"

namespace {

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;

constexpr int32_t kFileNotFound = -4987;

// The name starts at byte 2 and is padded with blanks to 20 characters, so the row must hold at
// least 22 bytes.
std::string rowName(const Row& row) {
  std::string name(reinterpret_cast<const char*>(row.data()) + 2, 20);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

size_t tableEntries(CRecmgrDatabase* db) { return size_t(db->GetTables()->GetCount()); }

// A null from FindByName stays null through the cast, which lets tests compare the result with
// nullptr for a missing entry.
CTableInfo* entry(CRecmgrDatabase* db, const char* name) {
  return static_cast<CTableInfo*>(db->GetTables()->FindByName(name));
}

// In this profile a database opened by path carries the path itself as its name.
class DefaultProfileDatabaseTest : public DatabaseFixture {
 protected:
  DefaultProfileDatabaseTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}
};

// In this profile a path takes its registered name, or DefaultDB when the registry has none for
// it.
class UriProfileDatabaseTest : public DatabaseFixture {
 protected:
  UriProfileDatabaseTest() : DatabaseFixture(recmgr::testing::kUriProfile) {}
};

TEST_F(DefaultProfileDatabaseTest, ARegisteredNameOnAnEmptyDirectoryCreatesItsDictionary) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1;C:\\DAT"), 0);
  // A failing ASSERT inside the lambda leaves the lambda alone; the test body goes on after
  // onWorker returns.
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
    // Preset to a value that is neither answer, so a call that returned 0 without writing the flag
    // would show.
    uint16_t flag = 0xFFFF;
    EXPECT_EQ(RovaIsDatabaseSecured(database, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(tableEntries(db), 3u);
    for (const char* name : {"X$File", "X$Field", "X$Index"}) {
      ASSERT_NE(entry(db, name), nullptr) << name;
      EXPECT_TRUE(entry(db, name)->tableFlags() & kTableFlagDictionary) << name;
    }
    // A fresh dictionary starts at 3, and the catalogue counter tests count on from this value.
    EXPECT_EQ(db->catalogueCounter(), 3);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    // The close has ended the handle, so both the query and a second close must be refused.
    EXPECT_EQ(RovaIsDatabaseSecured(database, &flag), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaCloseDatabase(0, database), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(DefaultProfileDatabaseTest, ARegisteredNameOnAMissingDirectoryOpensNothing) {
  ASSERT_EQ(addName("DB2", "C:\\DB2", "C:\\DB2"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    // Preset so that the zero expected below proves the failed opening cleared the slot.
    uint32_t database = 0xFFFF;
    // Mode 0 doesn't ask for a dictionary to be created, so the registered name alone is not
    // enough.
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

TEST_F(DefaultProfileDatabaseTest, TheExportsRefuseDeadHandlesAndNullSlots) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  onWorker([&] {
    uint32_t slot = 0xFFFF;
    // No session has been opened yet, so 12345 can't be a live handle.
    EXPECT_EQ(RovaOpenDatabase(12345, "DB1", &slot, 0, "", ""), kRecmgrBadSessionHandle);
    uint32_t session = beginSession();
    EXPECT_EQ(RovaOpenDatabase(session, "DB1", nullptr, 0, "", ""), kRecmgrNoHandleSlot);
    uint32_t database = 0;
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
    EXPECT_EQ(RovaIsDatabaseSecured(database, nullptr), kRecmgrNoHandleSlot);
    // With both arguments bad the handle's error wins, so the handle is checked before the slot. A
    // session's handle is live but of the wrong kind.
    EXPECT_EQ(RovaIsDatabaseSecured(session, nullptr), kRecmgrBadDatabaseHandle) << "a session's handle";
    EXPECT_EQ(RovaCloseDatabase(0, session), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(DefaultProfileDatabaseTest, SlotsOfLaterCollectionsAnswerThatNothingIsThereYet) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
    IRecmgrDatabase* db = object(database);
    // The database has no owner set, so these group, user and grant calls stop at the security
    // check. RevokeRights answers with another status.
    EXPECT_EQ(db->CreateGroup(nullptr, "G"), kRecmgrNotSecured);
    EXPECT_EQ(db->CreateUser(nullptr, "U", "P", nullptr), kRecmgrNotSecured);
    EXPECT_EQ(db->DropGroup(nullptr, "G"), kRecmgrNotSecured);
    EXPECT_EQ(db->DropUser(nullptr, "U"), kRecmgrNotSecured);
    EXPECT_EQ(db->GrantRights(nullptr, nullptr, 0, "U", 0x40), kRecmgrNotSecured);
    EXPECT_EQ(db->RevokeRights(nullptr, nullptr, 0, "U", 0x40), kRecmgrNoTableGiven);
    // A non-null address that is never followed; it shows that a refused call sets the caller's
    // pointer to null.
    auto* table = reinterpret_cast<IRecmgrRealTable*>(&database);
    // 21 characters are one too many. The name of 20 further down passes this check and then fails
    // on the null session, so the name is checked before the session.
    EXPECT_EQ(db->CreateTable(nullptr, std::string(21, 'T').c_str(), &table, 0), kRecmgrBadTableName);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(db->CreateTable(nullptr, "", &table, 0), kRecmgrBadTableName);
    EXPECT_EQ(db->CreateTable(nullptr, std::string(20, 'T').c_str(), &table, 0), kRecmgrBadSessionHandle);
    table = reinterpret_cast<IRecmgrRealTable*>(&database);
    EXPECT_EQ(db->OpenTable(nullptr, "T", 0, 0, &table), kRecmgrBadSessionHandle);
    EXPECT_EQ(table, nullptr);
    auto* definition = reinterpret_cast<IRecmgrTableInfo*>(&database);
    EXPECT_EQ(db->GetTableDefinition("x$file", &definition), 0);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(*definition->TableId(), 1) << "the dictionary's own table";
    // An unknown table is no error here: the status is 0 and the pointer null, so callers must
    // test the pointer as well.
    EXPECT_EQ(db->GetTableDefinition("T", &definition), 0) << "an unknown name";
    EXPECT_EQ(definition, nullptr);
    EXPECT_EQ(db->GetTableList(nullptr), kRecmgrNoHandleSlot);
    EXPECT_EQ(db->DeleteTable(nullptr, "T", 0), kRecmgrTableUnknown);
    EXPECT_EQ(db->SetSecurity(nullptr, "pw"), kRecmgrNoTableGiven);
    // EXPECT_STREQ with nullptr passes for a null pointer alone; an empty string would fail.
    EXPECT_STREQ(db->GetUserName(), nullptr) << "opened with an empty user";
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(DefaultProfileDatabaseTest, ALocalPathHasNoNameAndThisComputerAsServer) {
  onWorker([&] {
    uint32_t session = beginSession();
    CSession* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
    IRecmgrDatabase* opened = nullptr;
    // The path in the next call is relative, so the current directory decides where DB1 lies.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
    ASSERT_EQ(s->OpenDatabase("", ".\\DB1", kCreateDictionary, &opened, "", ""), 0);
    auto* db = static_cast<CRecmgrDatabase*>(opened);
    EXPECT_STREQ(db->GetName(), "");
    EXPECT_STREQ(db->GetDataPath(), db->GetDictionaryPath());
    EXPECT_STREQ(db->serverName(), ThisComputerName());
    EXPECT_EQ(db->Close(), 0);
    // A single leading backslash names no drive, and the call refuses it. The pointer still holds
    // the closed database from before, so the null expected next shows that the failing call
    // cleared it.
    EXPECT_EQ(s->OpenDatabase("", "\\DB1", kCreateDictionary, &opened, "", ""), -4988) << "not absolute";
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

// Sharing goes by name without regard to case and counts the opens; the object goes away with the
// last close, and its handle with it.
TEST_F(DefaultProfileDatabaseTest, OpensOfOnePlainNameShareOneObject) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t first = 0, second = 0;
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &first), 0);
    // The second open gives no create mode, as the first has already made the dictionary.
    ASSERT_EQ(open(session, "db1", 0, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(object(first)->openCount(), 2);
    EXPECT_EQ(RovaCloseDatabase(0, first), 0);
    ASSERT_NE(object(first), nullptr) << "the second open holds it";
    EXPECT_EQ(RovaCloseDatabase(0, second), 0);
    EXPECT_EQ(object(first), nullptr);
    EXPECT_EQ(RovaCloseDatabase(0, first), kRecmgrBadDatabaseHandle);

    struct Pair {
      const char* text1;
      int32_t mode1;
      const char* text2;
      int32_t mode2;
    };
    // Two things prevent sharing: another mode for the same name (0 against 4), and a leading @,
    // which gives two objects even for equal text and mode.
    for (const Pair& p : {Pair{"DB1", 0, "DB1", 4}, Pair{"@DB1", 0, "@DB1", 0}}) {
      ASSERT_EQ(open(session, p.text1, p.mode1, &first), 0) << p.text1;
      ASSERT_EQ(open(session, p.text2, p.mode2, &second), 0) << p.text2;
      EXPECT_NE(first, second) << p.text1 << " " << p.mode2;
      // Two open databases at once show that the handles stand for separate objects and not for
      // two handles on one.
      EXPECT_EQ(RecmgrOpenDatabaseCount(), 2);
      EXPECT_EQ(RovaCloseDatabase(0, first), 0);
      EXPECT_EQ(RovaCloseDatabase(0, second), 0);
    }
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(UriProfileDatabaseTest, PathsOpenUnderTheirRegisteredNameOrAsDefaultDb) {
  // DB3 needs its directory beforehand, since asking for a new dictionary is not expected to make
  // the directory too.
  std::filesystem::create_directories(hostPath("C:\\DB3\\"));
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t unregistered = 0, other = 0;
    // No dbnames.cfg yet: the registry knows no path.
    ASSERT_EQ(open(session, "C:\\DB1", kCreateDictionary, &unregistered), 0);
    EXPECT_STREQ(object(unregistered)->GetName(), "DefaultDB");
    EXPECT_TRUE(object(unregistered)->defaultDb());
    ASSERT_EQ(open(session, "C:\\DB3", kCreateDictionary, &other), 0);
    EXPECT_NE(other, unregistered);
    // Neither the name DefaultDB nor an empty text may join the unregistered databases that are
    // open under that name. Whether these opens succeed is left open, so the handle decides
    // whether there is something to close.
    for (const char* text : {"DefaultDB", ""}) {
      uint32_t later = 0;
      open(session, text, 0, &later);
      EXPECT_NE(later, unregistered) << text;
      EXPECT_NE(later, other) << text;
      if (later) RovaCloseDatabase(0, later);
    }
    EXPECT_EQ(RovaCloseDatabase(0, unregistered), 0);
    EXPECT_EQ(RovaCloseDatabase(0, other), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
  // The same directory is registered now, so the path that opened as DefaultDB before must open as
  // DB1.
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", 0, &database), 0);
    EXPECT_STREQ(object(database)->GetName(), "DB1");
    EXPECT_FALSE(object(database)->defaultDb());
    EXPECT_STREQ(object(database)->GetDictionaryPath(), "C:\\DB1");
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

// The dictionary login's stand-in: what a test sets.
int32_t dictionaryAnswer = 0;
// Ignores its arguments and returns the shared value, so a test must set dictionaryAnswer before
// it opens a database: 0 admits, another value refuses.
int32_t scriptedLogin(CRecmgrDatabase&, const char*, const char*) { return dictionaryAnswer; }

// Starts each test with a closed dictionary whose file.ddf has an owner. The dictionary must be
// created first, as setOwner works on the existing file, and the login hook is cleared again
// afterwards.
class SecuredDatabaseTest : public UriProfileDatabaseTest {
 protected:
  void SetUp() override {
    UriProfileDatabaseTest::SetUp();
    ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
    onWorker([&] {
      uint32_t session = beginSession();
      uint32_t database = 0;
      ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
      EXPECT_EQ(RovaCloseDatabase(0, database), 0);
      EXPECT_EQ(RovaEndSession(session), 0);
      ASSERT_EQ(setOwner("file.ddf", "SECRET"), 0);
    });
  }
  void TearDown() override {
    // The hook is set by a free function and outlives the fixture, so without this reset it would
    // answer logins in later tests.
    RecmgrSetDictionaryLogin(nullptr);
    UriProfileDatabaseTest::TearDown();
  }
  void script(const std::string& text) {
    std::filesystem::create_directories(root_.path() + "/csi");
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk when the method returns.
    std::ofstream(root_.path() + "/csi/script.ini") << text;
  }
};

TEST_F(SecuredDatabaseTest, ASecuredDictionaryIsRefusedWithoutALoginCheck) {
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0xFFFF;
    // With no login hook set, nothing can vouch for the user and the opening is refused, with the
    // slot zeroed and no database left behind.
    EXPECT_EQ(open(session, "DB1", 0, &database), kRecmgrNoTableGiven);
    EXPECT_EQ(database, 0u);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    // The same opening succeeds once a hook is set that answers 0, so the missing hook alone
    // caused the refusal.
    RecmgrSetDictionaryLogin(scriptedLogin);
    dictionaryAnswer = 0;
    ASSERT_EQ(open(session, "DB1", 0, &database), 0);
    EXPECT_TRUE(object(database)->IsSecured());
    // The marker is the owner name that SetUp put on file.ddf.
    EXPECT_STREQ(object(database)->securityMarker(), "SECRET");
    uint16_t flag = 0;
    EXPECT_EQ(RovaIsDatabaseSecured(database, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(object(database)->CreateGroup(nullptr, "G"), kRecmgrNoTableGiven) << "secured: comes later";
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(SecuredDatabaseTest, TheSecurityLoginCanAdmitWhatTheDictionaryRefuses) {
  ASSERT_EQ(velqor::components::testing::registerDbSecurity(), S_OK);
  RecmgrSetDictionaryLogin(scriptedLogin);
  // The dictionary refuses every login in this test, so an opening that succeeds must have been
  // admitted by the security component.
  dictionaryAnswer = -1903;
  script("user DB1 alice pw\n");
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    EXPECT_EQ(open(session, "DB1", 0, &database, "alice", "pw"), 0);
    ASSERT_NE(object(database), nullptr);
    EXPECT_STREQ(object(database)->GetUserName(), "alice");
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    // The script knows alice with another password, so both checks refuse, and the caller gets the
    // -1903 set above.
    EXPECT_EQ(open(session, "DB1", 0, &database, "alice", "wrong"), -1903);
    EXPECT_EQ(database, 0u);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

class OptionalFilesTest : public DefaultProfileDatabaseTest {
 protected:
  // A user.ddf the engine opens (records of 43 bytes, one 2-byte key).
  static void createUserFile() {
    recmgr::testing::BareClient bare;
    // The form is zeroed and just the non-zero bytes are set. The 43 at offset 0 is the record
    // length and the 2 at offset 18 the key length, both with their high byte left at zero.
    Row form(473, 0);
    form[0] = 43;
    form[3] = 0x02;
    form[4] = 1;
    form[16] = 1;
    form[18] = 2;
    form[26] = 14;
    uint32_t length = uint32_t(form.size());
    ASSERT_EQ(bare.call(recmgr::testing::kBareCreate, form.data(), &length, length, "C:\\DB1\\user.ddf", 0), 0);
  }
};

// Three openings of one directory: without the optional files it succeeds, with a fault on
// user.ddf it fails as a whole, and afterwards it succeeds again.
TEST_F(OptionalFilesTest, AFailingOptionalFileEndsTheOpeningAndLeavesNothingOpen) {
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", kCreateDictionary, &database), 0) << "the optional files are missing";
    EXPECT_STREQ(object(database)->transactionSession()->securityContext()->server(), ThisComputerName())
        << "the resolver's server";
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    // Created after the close, so the first opening has run without the file and the next one
    // finds it.
    createUserFile();
    EXPECT_EQ(RovaEndSession(session), 0);
  });
  // The fault is tied to the path of user.ddf, so file.ddf still opens and the opening fails
  // midway, with files to close again.
  ASSERT_EQ(control({"fault", "op", "0", "--path", "C:\\DB1\\user.ddf", "2", "1"}), 0);
  onWorker([&] {
    uint32_t session = beginSession();
    CSession* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
    IRecmgrDatabase* opened = nullptr;
    EXPECT_EQ(s->OpenDatabase("", "C:\\DB1", 0, &opened, "", ""), -4997);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
  // Tracing starts after the failed opening, so the one open of file.ddf counted at the end
  // belongs to the last opening. A file.ddf still held from the failure would not need that open.
  traceOn();
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB1", 0, &database), 0);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
  EXPECT_EQ(opens("C:\\DB1\\file.ddf"), 1u) << "the failed opening closed file.ddf";
}

class CatalogueCounterTest : public DefaultProfileDatabaseTest {
 protected:
  void SetUp() override {
    DefaultProfileDatabaseTest::SetUp();
    ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  }
  static std::vector<uint32_t> ops(const std::vector<TraceLine>& lines) {
    std::vector<uint32_t> out;
    for (const TraceLine& line : lines) out.push_back(line.op);
    return out;
  }
  static size_t countOf(const std::vector<TraceLine>& lines, uint32_t op) {
    size_t n = 0;
    // The comparison adds 1 for a matching line and 0 otherwise.
    for (const TraceLine& line : lines) n += line.op == op;
    return n;
  }
};

// Plays a second client that edits file.ddf behind the open database, then checks by the trace and
// the entries whether one row was looked up or the whole list walked.
TEST_F(CatalogueCounterTest, OneChangeResyncsOneEntryAndMoreReloadTheList) {
  // Declared outside the lambdas because the database stays open across several worker runs,
  // between which the trace is switched on and read.
  uint32_t session = 0, database = 0;
  CRecmgrDatabase* db = nullptr;
  onWorker([&] {
    session = beginSession();
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
    db = object(database);
    ASSERT_EQ(storedCounter(), 3);
    ASSERT_EQ(insertTable(4, "T4", "T4.vkd"), 0);
    // Names table 4 as the last change and stores counter 4. The database remembers 3, so this is
    // exactly one change.
    ASSERT_EQ(setCounter(4, 4), 0);
  });
  traceOn();
  onWorker([&] { EXPECT_EQ(db->CheckCatalogVersion(), 0); });
  std::vector<TraceLine> lines = traceLines();
  // A single change costs two look-ups: the x$file row by name (key 1), then the changed table by
  // id (key 0). Further requests would mean a reload.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(ops(lines));
  EXPECT_EQ(lines[0].op, 5u);
  EXPECT_EQ(lines[0].key, 1);
  EXPECT_EQ(lines[1].op, 5u);
  EXPECT_EQ(lines[1].key, 0);
  onWorker([&] {
    ASSERT_NE(entry(db, "T4"), nullptr);
    EXPECT_EQ(entry(db, "T4")->tableId(), 4);
    EXPECT_EQ(db->catalogueCounter(), 4);

    ASSERT_EQ(deleteTable(4), 0);
    // 5 follows the remembered 4, so table 4 alone is looked up; its row is gone and the cached
    // entry must go too.
    ASSERT_EQ(setCounter(4, 5), 0);
    EXPECT_EQ(db->CheckCatalogVersion(), 0);
    EXPECT_EQ(entry(db, "T4"), nullptr);
    EXPECT_EQ(tableEntries(db), 3u);

    ASSERT_EQ(insertTable(5, "T5", "T5.vkd"), 0);
    ASSERT_EQ(insertTable(6, "T6", "T6.vkd"), 0);
    // The counter jumps from 5 to 7 and the row names table 6 alone. T5 can therefore enter the
    // list by a reload and not by a single look-up.
    ASSERT_EQ(setCounter(6, 7), 0);
  });
  traceOn();
  onWorker([&] { EXPECT_EQ(db->CheckCatalogVersion(), 0); });
  lines = traceLines();
  // One operation 33 followed by at least one 24 is the walk over the rows of file.ddf, absent
  // from the single change traced before.
  EXPECT_EQ(countOf(lines, 33), 1u) << ::testing::PrintToString(ops(lines));
  EXPECT_GE(countOf(lines, 24), 1u);
  onWorker([&] {
    EXPECT_NE(entry(db, "T5"), nullptr);
    EXPECT_NE(entry(db, "T6"), nullptr);
    EXPECT_EQ(db->catalogueCounter(), 7);

    // Remembered 65535 against a stored 0: a wrap, no single change.
    db->setCatalogueCounter(65535);
    ASSERT_EQ(deleteTable(5), 0);
    // 65535 + 1 is 65536 as a whole number, not 0, so the list is reloaded. The row names table 6
    // while T5 was deleted; syncing table 6 alone would leave T5 in the list.
    ASSERT_EQ(setCounter(6, 0), 0);
    EXPECT_EQ(db->CheckCatalogVersion(), 0);
    EXPECT_EQ(entry(db, "T5"), nullptr) << "reloaded";
    EXPECT_NE(entry(db, "T6"), nullptr);
    EXPECT_EQ(db->catalogueCounter(), 0);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

class CollatingTest : public DefaultProfileDatabaseTest {
 protected:
  void SetUp() override {
    DefaultProfileDatabaseTest::SetUp();
    ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\DB1"), 0);
  }
  // Fills the file with ones and then sets its first byte, so length must be at least 1.
  void writeSequence(const std::string& windowsPath, uint8_t first, size_t length) {
    std::string bytes(length, '\x01');
    bytes[0] = char(first);
    std::ofstream(hostPath(windowsPath), std::ios::binary) << bytes;
  }
};

TEST_F(CollatingTest, NamesColumnsAndFilesGiveTheirHandles) {
  // The three files differ from a good one in one point at most: UP is accepted, AD has another
  // first byte, and SHORT is one byte under 265.
  writeSequence("C:\\DB1\\UP.alt", 0xAC, 265);
  writeSequence("C:\\DB1\\AD.alt", 0xAD, 265);
  writeSequence("C:\\DB1\\SHORT.alt", 0xAC, 264);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "DB1", kCreateDictionary, &database), 0);
    CRecmgrDatabase* db = object(database);
    uint32_t handle = 0xFFFF;
    EXPECT_EQ(db->GetTableInfo("_CASE", &handle), 0);
    EXPECT_EQ(handle, 1u);
    struct Case {
      const char* name;
      int32_t answer;
    };
    // The first five have the form of a table and column but lack the column, carry a part too
    // many, or name an unknown or empty table or column. The last three are file names: wrong
    // first byte, too short, and no such file.
    for (const Case& c : {Case{"@X$File|", kRecmgrTableUnknown}, Case{"@X$File|Xf$Name|X", kRecmgrTableUnknown},
                          Case{"@T|C", kRecmgrTableUnknown}, Case{"@|C", kRecmgrTableUnknown},
                          Case{"@X$File|NOPE", kRecmgrTableUnknown}, Case{"AD", kRecmgrBadCollatingSequence},
                          Case{"SHORT", kRecmgrBadCollatingSequence}, Case{"NONE", kRecmgrBadCollatingSequence}}) {
      handle = 0xFFFF;
      EXPECT_EQ(db->GetTableInfo(c.name, &handle), c.answer) << c.name;
      // A refused look-up leaves the caller's handle as it was, unlike a failed opening, which
      // zeroes its slot.
      EXPECT_EQ(handle, 0xFFFFu) << c.name;
    }
    EXPECT_EQ(db->GetTableInfo("@x$file|XF$NAME", &handle), 0) << "the table's definition is loaded";
    EXPECT_EQ(handle, 1u) << "its key compares names without regard to case";
    uint32_t up = 0, again = 0;
    ASSERT_EQ(db->GetTableInfo("UP", &up), 0);
    // 1 is the handle _CASE gave above, so a sequence read from a file must get a higher one.
    EXPECT_GT(up, 1u);
    ASSERT_EQ(db->GetTableInfo("up", &again), 0);
    EXPECT_EQ(again, up) << "cached without regard to case";
    int32_t order = 0;
    // The sequence gives a and b the same weight, so the order is 0. A plain comparison would tell
    // them apart, which proves that the handle's sequence is used.
    EXPECT_EQ(RovaStringCompare(session, "a", nullptr, int32_t(up), "b", nullptr, nullptr, &order), 0);
    EXPECT_EQ(order, 0) << "every weight is 1";

    // The buffer serves both ways: the name goes in, and on success the four bytes of the handle
    // overwrite its start.
    char buffer[32] = "UP";
    EXPECT_EQ(RovaGetTableInfo(0, database, buffer), 0);
    uint32_t through = 0;
    std::memcpy(&through, buffer, 4);
    EXPECT_EQ(through, up);
    char refused[32] = "AD";
    EXPECT_EQ(RovaGetTableInfo(0, database, refused), kRecmgrBadCollatingSequence);
    EXPECT_STREQ(refused, "AD") << "the buffer stays";
    EXPECT_EQ(RovaGetTableInfo(0, 12345, buffer), kRecmgrBadDatabaseHandle);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    // The same call succeeded before the close, so the sequence's handle must not be kept beyond
    // its database.
    EXPECT_EQ(RovaStringCompare(session, "a", nullptr, int32_t(up), "b", nullptr, nullptr, &order),
              kRecmgrBadCollatingSequence)
        << "the handle left with the database";
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

TEST_F(CollatingTest, ADirectoryWithAFullStopReadsTheNameAsItStands) {
  std::filesystem::create_directories(hostPath("C:\\DB.1\\"));
  // Written without the .alt ending that the files in C:\DB1 need. With a full stop in the
  // directory the look-up adds no ending, so plain UP must be found.
  writeSequence("C:\\DB.1\\UP", 0xAC, 265);
  onWorker([&] {
    uint32_t session = beginSession();
    uint32_t database = 0;
    ASSERT_EQ(open(session, "C:\\DB.1", kCreateDictionary, &database), 0);
    uint32_t handle = 0;
    EXPECT_EQ(object(database)->GetTableInfo("UP", &handle), 0);
    EXPECT_GT(handle, 1u);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
    EXPECT_EQ(RovaEndSession(session), 0);
  });
}

}  // namespace
