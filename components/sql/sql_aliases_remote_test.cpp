// Data-source aliases through the management interface and a real engine process: the
// simulated server SRV1 for the remote half, this computer's system file for the local
// listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/core/zmi.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/package_environment.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/win32/odbc_ini_file.h"

namespace vlsql {
namespace {

using testing::MockOdbcEnvironment;

// Copies the list in index order, so one comparison checks a listing's content, order and length
// together.
std::vector<std::u16string> Lines(vcl::TStrings* list) {
  std::vector<std::u16string> lines;
  for (int32_t i = 0; i < list->GetCount(); ++i) lines.push_back(list->Get(i));
  return lines;
}

using L = std::vector<std::u16string>;

// One engine for the suite, on the mock environment's root (its system file is the
// one the engine lists locally); each test gets the simulated server SRV1 afresh.
class SqlRemoteAliasesTest : public ::testing::Test {
 protected:
  // The pointer is stored before the start is asserted, so TearDownTestSuite still has the object
  // to delete when the start fails.
  static void SetUpTestSuite() {
    engine_ = new vcde::testing::EngineProcess(MockOdbcEnvironment::Root());
    ASSERT_TRUE(engine_->start()) << engine_->log();
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }

  // The server is added before the session is pointed at it by SetServerName. All three
  // configuration modes are on, so a listing can show stored sources and session aliases alike;
  // the listing test narrows them for its own checks.
  void SetUp() override {
    ASSERT_EQ(Control({"zmi-server", "add", "SRV1"}), 0);
    form_ = vcl::New<vcl::TForm>(vcl::Application());
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSqlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    session_->SetZmiLoginPrompt(false);
    session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
    session_->SetServerName("SRV1");
    params_ = vcl::NewScoped<vcl::TStringList>();
    list_ = vcl::NewScoped<vcl::TStringList>();
  }
  // Freeing the form frees the session it owns, and this happens before its server is removed.
  // Clearing the faults keeps one that was armed but not consumed from hitting the next test.
  void TearDown() override {
    vcl::Free(form_);
    Control({"zmi-fault", "clear"});
    Control({"zmi-server", "remove", "SRV1"});
    for (const std::string& name : local_) {
      // A change that gives neither key nor value drops the whole section.
      const std::vector<vqwin::OdbcIniChange> changes = {{name, std::nullopt, std::nullopt}};
      vqwin::write_odbc_ini(MockOdbcEnvironment::Files().system_file(), changes);
    }
  }

  static uint16_t Control(const std::vector<std::string>& arguments) { return engine_->control(arguments); }

  // Empties params_ first, because several saves in one test share that list and a line left over
  // would become part of the next source.
  void Save(const char* name, std::initializer_list<const char16_t*> lines, bool add = true) {
    params_->Clear();
    for (const char16_t* line : lines) params_->Add(line);
    if (add) {
      session_->AddAlias(name, params_.get());
    } else {
      session_->ModifyAlias(name, params_.get());
    }
  }
  // Does not clear list_ itself: GetAliasParams replaces the content, which the exact comparisons
  // after repeated reads depend on.
  L Read(const char* name) {
    session_->GetAliasParams(name, list_.get());
    return Lines(list_.get());
  }
  // The open mode the server keeps for `name`.
  int32_t RemoteMode(const char* name) {
    // The sizes go in as the buffers' capacities. The mode starts at -1, which is neither of the
    // values the tests expect (3 and 2), so an answer left unset fails the comparison.
    char description[256] = {}, database[256] = {};
    uint32_t description_size = sizeof description, database_size = sizeof database;
    int32_t mode = -1;
    // Asks the management interface directly, so what the server stores is checked without the
    // session's own translation of it.
    EXPECT_EQ(::VlGetDSNEx(session_->GetZmiConnection(), name, &description_size, description, &database_size,
                           database, &mode),
              0);
    return mode;
  }

  static inline vcde::testing::EngineProcess* engine_ = nullptr;
  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
  vcl::Scoped<vcl::TStringList> params_;
  vcl::Scoped<vcl::TStringList> list_;
  // Sources a test put into this computer's system file. The file outlives the test, so TearDown
  // removes each of them.
  std::vector<std::string> local_;
};

// The server numbers the open modes differently from the system file: Exclusive is 3 here but -4
// in the file, and ReadOnly is 2 here but 1 there.
TEST_F(SqlRemoteAliasesTest, ReadsSavesAndModifiesOnTheServer) {
  Save("R1", {u"DB=RDATA", u"DESCRIPTION=Remote", u"OPEN_MODE=Exclusive"});
  EXPECT_EQ(RemoteMode("R1"), 3);
  EXPECT_EQ(Read("R1"), (L{u"IS_SYSTEM_DSN=True", u"IS_ENGINE_DSN=True", u"DB=RDATA", u"DESCRIPTION=Remote",
                           u"OPEN_MODE=Exclusive"}));

  Save("R2", {u"DB=NEW", u"OPEN_MODE=ReadOnly"}, false);
  EXPECT_EQ(RemoteMode("R2"), 2) << "a modify of a missing source creates it";
  Save("R1", {u"DESCRIPTION=Changed"}, false);
  // The indexes follow the order of the full listing above: 2 is DB and 3 is DESCRIPTION.
  EXPECT_EQ(Read("R1")[3], u"DESCRIPTION=Changed");
  EXPECT_EQ(Read("R1")[2], u"DB=RDATA") << "a modify keeps what it does not name";

  session_->DeleteAlias(u"R2");
  char names[256] = {};
  uint32_t size = sizeof names;
  ASSERT_EQ(::VlListDSNs(session_->GetZmiConnection(), &size, names, vl::DSN_Filter_True), 0);
  EXPECT_STREQ(names, "R1");
}

// The codes are the package's own and appear as the native error of the first entry. The text is
// searched for, not compared whole, because the exception's message may add the session and
// component names.
TEST_F(SqlRemoteAliasesTest, RefusesClientSourcesAndUnknownModes) {
  const struct {
    std::initializer_list<const char16_t*> lines;
    int32_t code;
    const char16_t* text;
  } cases[] = {{{u"DB=X", u"IS_ENGINE_DSN=False"}, -203, u"Client DSNs are not supported on remote servers"},
               {{u"DB=X", u"OPEN_MODE=x"}, -202, u"Invalid open mode"}};
  for (const auto& c : cases) {
    try {
      Save("BAD", c.lines);
      ADD_FAILURE() << "nothing raised for " << c.code;
    } catch (const EVlOwnSqlInstallerEngineError& error) {
      ASSERT_GT(error.ErrorCount(), 0);
      EXPECT_EQ(error.Errors(0)->NativeError(), c.code);
      EXPECT_NE(error.Message().find(c.text), std::u16string::npos) << vcl::ToAnsi(error.Message());
    }
  }
  // Both cases use the name BAD, so one empty listing after the loop covers them together.
  char names[64] = {};
  uint32_t size = sizeof names;
  ASSERT_EQ(::VlListDSNs(session_->GetZmiConnection(), &size, names, vl::DSN_Filter_True), 0);
  EXPECT_STREQ(names, "") << "nothing reached the server";
}

TEST_F(SqlRemoteAliasesTest, ReadsWithoutTheOpenModeWhenTheServerCannotTell) {
  Save("R1", {u"DB=RDATA", u"DESCRIPTION=Remote", u"OPEN_MODE=Exclusive"});
  // An older management library lacks the entry: the plain read answers.
  ASSERT_EQ(Control({"zmi-fault", "VlGetDSNEx", "7591", "1"}), 0);
  // An armed fault gives the name of the call, the status it answers and how often. This one is
  // spent by a single read, which then returns the five lines less OPEN_MODE.
  EXPECT_EQ(Read("R1"), (L{u"IS_SYSTEM_DSN=True", u"IS_ENGINE_DSN=True", u"DB=RDATA", u"DESCRIPTION=Remote"}));
  // An open mode the server cannot name: no check and no OPEN_MODE line.
  ASSERT_EQ(Control({"zmi-fault", "VlGetDSNEx", "7021", "1"}), 0);
  const L lines = Read("R1");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"IS_SYSTEM_DSN=True");
  EXPECT_EQ(lines[1], u"IS_ENGINE_DSN=True");
  EXPECT_EQ(Read("R1").back(), u"OPEN_MODE=Exclusive") << "the faults were used up";
  // Any other status is the management error.
  ASSERT_EQ(Control({"zmi-fault", "VlGetDSNEx", "7005", "1"}), 0);
  // Unlike the two statuses above, this one is not taken as a missing open mode, so the read
  // raises instead of returning four lines.
  EXPECT_THROW(Read("R1"), vl::EVlDbAdminEngineError);
}

// 30 names are far longer than the first 2-byte buffer: the list is asked again with
// the size the interface answers.
TEST_F(SqlRemoteAliasesTest, ListsThirtySourcesRemotelyAndLocally) {
  // The names are sorted as text further down, so the expected order is DSN1, DSN10 to DSN19,
  // DSN2, DSN20 and so on, not the order of creation.
  std::vector<std::u16string> expected;
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "DSN" + std::to_string(i);
    expected.push_back(vcl::FromAnsi(name));
    Save(name.c_str(), {u"DB=D"});
  }
  std::sort(expected.begin(), expected.end());  // the server lists them by name
  // A session alias made in the session's mode alone stays off the server.
  session_->SetConfigMode({vl::cfmSession});
  session_->AddStandardAlias(u"MEMONLY", u"X");
  list_->Clear();
  session_->GetAliasNames(list_.get());
  EXPECT_EQ(Lines(list_.get()), (L{u"MEMONLY"}));
  session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
  std::vector<std::u16string> with_session = expected;
  // MEMONLY also sorts after all the DSN names, so this expectation holds whether the session's
  // aliases are appended or sorted in.
  with_session.push_back(u"MEMONLY");
  session_->GetAliasNames(list_.get());
  EXPECT_EQ(Lines(list_.get()), with_session);
  // This mode stays set for the local half below, which is why MEMONLY is not expected there
  // either.
  session_->SetConfigMode({vl::cfmPersistent});
  session_->GetAliasNames(list_.get());
  EXPECT_EQ(Lines(list_.get()), expected) << "the session's own aliases only when its mode has them";

  // The same on this computer: the system file's sources.
  session_->SetServerName("");
  for (int i = 1; i <= 30; ++i) {
    // The name is recorded before the source is written, so TearDown removes it even if a later
    // step fails.
    local_.push_back("LDSN" + std::to_string(i));
    MockOdbcEnvironment::Files().add_data_source(local_.back(),
                                                 {{"Driver", "Velqor ODBC Engine Interface"}, {"DBQ", "D"}});
  }
  session_->GetAliasNames(list_.get());
  L local = Lines(list_.get());
  std::vector<std::u16string> local_expected;
  for (const std::string& name : local_) local_expected.push_back(vcl::FromAnsi(name));
  // Both sides are sorted because the local order is not under test. The comparison is still
  // exact: a source left in the system file by another test would make it fail.
  std::sort(local.begin(), local.end());
  std::sort(local_expected.begin(), local_expected.end());
  EXPECT_EQ(local, local_expected);
}

}  // namespace
}  // namespace vlsql
