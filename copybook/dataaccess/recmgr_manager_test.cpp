// CRecmgrManager against the recording fake: the '#' rule and its temporary database,
// open modes, the forced delete after a failed creation, and the location copy.
#include "copybook/dataaccess/recmgr_manager.h"

#include <gtest/gtest.h>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/recording_exec.h"

namespace {

using copybook::testing::RecordingExec;

// The initialiser runs before main, so the environment is registered by the time the tests start;
// googletest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

vq::String text(const char16_t* value) { return vq::String(value); }

TEST(RecmgrManagerTest, OpenModeFromFlags) {
  struct Case {
    int32_t flags;
    int32_t mode;
  };
  // The single flags pin each value, and the combined ones pin the order of the tests. 0x400000 |
  // 4 gives 1 + 16 = 17; 4 | 0x8000 gives 3 + 16 = 19, because 4 is looked at before 0x8000.
  const Case cases[] = {
      {0, 35},         {0x400000 | 4, 17}, {0x400000, 33},      {0x800000, 34},      {0x4000, 36},
      {4, 19},         {0x8000, 99},       {0x40000, 115},      {0x80000, 131},      {0x400000 | 0x800000, 33},
      {0x800000 | 0x4000, 34}, {4 | 0x8000, 19}, {0x8000 | 0x40000 | 0x80000, 99}, {0x40000 | 0x80000, 115},
  };
  for (const Case& c : cases) EXPECT_EQ(CRecmgrManager::openMode(c.flags), c.mode) << std::hex << c.flags;
}

// Walks create, open and delete through one adapter. The transcript must show a single
// OpenDatabase, before the first '#' call, with D2 reused afterwards, while "A#B" goes to D1
// because its '#' is not the first character.
TEST(RecmgrManagerTest, HashNamesGoToTempdbOpenedOnce) {
  RecordingExec fake;
  CRecmgrManager manager(fake.session(), fake.database());
  ASSERT_EQ(manager.createTable(text(u"#TMP"), text(u"X.DAT"), 0), 0);
  ASSERT_EQ(manager.closeCurrentTable(), 0);
  ASSERT_EQ(manager.openCurrentTable(text(u"#tmp")), 0);
  ASSERT_EQ(manager.closeCurrentTable(), 0);
  ASSERT_EQ(manager.createTable(text(u"A#B"), text(u"X.DAT"), 0), 0);
  ASSERT_EQ(manager.closeCurrentTable(), 0);
  ASSERT_EQ(manager.deleteTable(text(u"#TMP")), 0);
  EXPECT_EQ(fake.callTable(),
            "S.OpenDatabase(\"TEMPDB\",0,\"TEMPDB\",0,out)=0 -> D2\n"
            "D2.CreateTable(S,\"#TMP\",out,0,0,0,0)=0 -> T1\n"
            "T1.SetOption(1,\"X.DAT\",0)=0\n"
            "T1.SetOption(8,0,0)=0\n"
            "T1.Close()=0\n"
            "D2.OpenTable(S,\"#tmp\",0,0,out,35,0,0,0)=0 -> T2\n"
            "T2.Close()=0\n"
            "D1.CreateTable(S,\"A#B\",out,0,0,0,0)=0 -> T3\n"
            "T3.SetOption(1,\"X.DAT\",0)=0\n"
            "T3.SetOption(8,0,0)=0\n"
            "T3.Close()=0\n"
            "D2.DeleteTable(S,\"#TMP\",0x0,0,0,0,0)=0\n");
  EXPECT_NE(fake.session()->tempDatabase, nullptr);
  // The delete emptied the temporary database, and the caller's own holds just the table whose
  // name does not start with '#'.
  EXPECT_EQ(fake.catalogue(), "A#B option1=X.DAT option8=0 columns=\n");
  EXPECT_EQ(fake.catalogue(true), "");
  EXPECT_TRUE(fake.problems().empty());
}

// Both operations ask for the temporary database and both get -77 without reaching a table call.
// The second OpenDatabase in the transcript shows that a failed open is not remembered.
TEST(RecmgrManagerTest, TempdbThatCannotBeOpenedStopsTheCall) {
  RecordingExec fake;
  fake.failCall("OpenDatabase", "", 0, -77);
  CRecmgrManager manager(fake.session(), fake.database());
  EXPECT_EQ(manager.createTable(text(u"#T"), text(u"X.DAT"), 0), -77);
  EXPECT_EQ(manager.openCurrentTable(text(u"#T")), -77);
  EXPECT_EQ(fake.callTable(),
            "S.OpenDatabase(\"TEMPDB\",0,\"TEMPDB\",0,out)=-77\n"
            "S.OpenDatabase(\"TEMPDB\",0,\"TEMPDB\",0,out)=-77\n");
  EXPECT_EQ(fake.session()->tempDatabase, nullptr);
}

// One adapter lacks the database and the other the session; the empty transcript at the end covers
// both, as they share the fake.
TEST(RecmgrManagerTest, NoObjectAnswersWithoutCalls) {
  RecordingExec fake;
  CRecmgrManager noDatabase(fake.session(), nullptr);
  IExecTable* table = nullptr;
  EXPECT_EQ(noDatabase.createTable(text(u"T"), text(u"X.DAT"), 0), CRecmgrManager::kNoObject);
  EXPECT_EQ(noDatabase.openTable(text(u"T"), table), CRecmgrManager::kNoObject);
  EXPECT_EQ(noDatabase.deleteTable(text(u"T")), CRecmgrManager::kNoObject);
  EXPECT_EQ(noDatabase.dropTable(text(u"T")), CRecmgrManager::kNoObject);
  EXPECT_EQ(noDatabase.closeCurrentTable(), CRecmgrManager::kNoObject);
  // Filled beforehand, so the empty result proves that the text was cleared and not merely left
  // alone.
  std::string location = "stale";
  EXPECT_EQ(noDatabase.getDatabaseLocation(location), 0);
  EXPECT_EQ(location, "");
  // The database is present here, so a '#' name that fell back to it would show up as a call.
  // Creation fails for want of a session, whereas the drop answers 0, since no such table can have
  // been made.
  CRecmgrManager noSession(nullptr, fake.database());
  EXPECT_EQ(noSession.createTable(text(u"#T"), text(u"X.DAT"), 0), CRecmgrManager::kNoObject);
  EXPECT_EQ(noSession.dropTable(text(u"#T")), 0);
  EXPECT_EQ(fake.callTable(), "");
}

// -1303 leaves the database alone; any other failure of create or options deletes
// the name by force on the database the table lives in.
TEST(RecmgrManagerTest, FailedCreationDeletesButNotForRefused) {
  struct Case {
    const char* operation;
    int nth;
    int32_t status;
    const char* calls;
  };
  // Each row fails one call and lists the whole transcript. In the -5 row the delete itself
  // answers -12, as no table was made, yet -5 must come back. The fourth row shows that -1303 from
  // the second SetOption also suppresses the delete.
  const Case cases[] = {
      {"CreateTable", 1, -1303, "D1.CreateTable(S,\"ORD\",out,0,0,0,0)=-1303\n"},
      {"CreateTable", 1, -5,
       "D1.CreateTable(S,\"ORD\",out,0,0,0,0)=-5\nD1.PrepareDelete(0,1)=0\n"
       "D1.DeleteTable(S,\"ORD\",0x10000000,0,0,0,0)=-12\n"},
      {"SetOption", 1, -6,
       "D1.CreateTable(S,\"ORD\",out,0,0,0,0)=0 -> T1\nT1.SetOption(1,\"X.DAT\",0)=-6\nD1.PrepareDelete(0,1)=0\n"
       "D1.DeleteTable(S,\"ORD\",0x10000000,0,0,0,0)=0\n"},
      {"SetOption", 2, -1303,
       "D1.CreateTable(S,\"ORD\",out,0,0,0,0)=0 -> T1\nT1.SetOption(1,\"X.DAT\",0)=0\nT1.SetOption(8,2,0)=-1303\n"},
      {"SetOption", 2, -7,
       "D1.CreateTable(S,\"ORD\",out,0,0,0,0)=0 -> T1\nT1.SetOption(1,\"X.DAT\",0)=0\nT1.SetOption(8,2,0)=-7\n"
       "D1.PrepareDelete(0,1)=0\nD1.DeleteTable(S,\"ORD\",0x10000000,0,0,0,0)=0\n"},
  };
  for (const Case& c : cases) {
    // A new fake for each row, so the count of calls to fail and the table numbers start again at
    // one.
    RecordingExec fake;
    fake.failCall(c.operation, "", c.nth, c.status);
    CRecmgrManager manager(fake.session(), fake.database());
    EXPECT_EQ(manager.createTable(text(u"ORD"), text(u"X.DAT"), 2), c.status);
    EXPECT_EQ(fake.callTable(), c.calls) << c.operation << c.status;
  }
}

// With PrepareDelete failing, its -9 is the result and the transcript ends there, without a
// DeleteTable.
TEST(RecmgrManagerTest, PrepareDeleteFailureStopsTheForcedDelete) {
  RecordingExec fake;
  fake.failCall("PrepareDelete", "", 0, -9);
  CRecmgrManager manager(fake.session(), fake.database());
  EXPECT_EQ(manager.dropTable(text(u"ORD")), -9);
  EXPECT_EQ(fake.callTable(), "D1.PrepareDelete(0,1)=-9\n");
}

// A '#' table that failed after creation is removed from TEMPDB, never a same-named
// table of the caller's database.
TEST(RecmgrManagerTest, ForcedDeleteOfHashNameStaysInTempdb) {
  RecordingExec fake;
  CRecmgrManager setup(fake.session(), fake.database());
  // The caller's own "#TMP", made directly in D1.
  IExecTable* own = nullptr;
  // Made on the fake directly, because the adapter would send a '#' name to the temporary
  // database.
  ASSERT_EQ(fake.database()->CreateTable(fake.session(), "#TMP", &own, 0, 0, 0, 0), 0);
  ASSERT_EQ(own->Close(), 0);
  // Failing the second option means the table already exists in D2 when the cleanup starts, so
  // there is something to remove in both databases and a wrong choice would be noticed.
  fake.failCall("SetOption", "#TMP", 2, -8);
  EXPECT_EQ(setup.createTable(text(u"#TMP"), text(u"X.DAT"), 0), -8);
  // Without the second argument the search covers the caller's database, with true the temporary
  // one: the first table must survive and the second must be gone.
  EXPECT_NE(fake.findTable("#TMP"), nullptr);
  EXPECT_EQ(fake.findTable("#TMP", true), nullptr);
  const std::string calls = fake.callTable();
  // Searched for as a fragment because the transcript also holds the direct setup calls. The two
  // lines stand together, so the delete must directly follow its preparation, on D2.
  EXPECT_NE(calls.find("D2.PrepareDelete(0,1)=0\nD2.DeleteTable(S,\"#TMP\",0x10000000,0,0,0,0)=0\n"),
            std::string::npos)
      << calls;
}

TEST(RecmgrManagerTest, LocationArrivesWhole) {
  for (size_t length : {size_t{0}, size_t{255}, size_t{256}, size_t{1000}}) {
    RecordingExec fake;
    // The prefix is always there, so length 0 gives the three characters "C:\", and 255 gives 3 +
    // 252. The lengths 255 and 256 lie on either side of a size at which a fixed buffer would cut
    // the text.
    const std::string location = "C:\\" + std::string(length > 3 ? length - 3 : 0, 'd');
    fake.setLocation(location);
    CRecmgrManager manager(fake.session(), fake.database());
    std::string copied;
    EXPECT_EQ(manager.getDatabaseLocation(copied), 0);
    EXPECT_EQ(copied, location) << length;
  }
  // No location is set on this fake, and the transcript confirms that it answered null.
  RecordingExec fake;  // a null text counts as empty
  CRecmgrManager manager(fake.session(), fake.database());
  std::string copied = "stale";
  EXPECT_EQ(manager.getDatabaseLocation(copied), 0);
  EXPECT_EQ(copied, "");
  EXPECT_EQ(fake.callTable(), "D1.GetLocation()=null\n");
}

}  // namespace
