/*
 * Drives the database component against a mock ODBC driver whose answers come from a script and
 * whose calls end up in a log. A test fills the script, opens the database through the fixture and
 * then checks the component's state, the raised message or the logged calls. The script has to be
 * filled before the open, because opening is the moment it is written to the file. Later changes
 * to the script therefore take effect at the next open, which several tests use to play more than
 * one case on the same database. The log keeps growing until it is cleared, so counts cover all
 * the opens since then.
 */
#include "components/sql/sql_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/sqlmisc_catalogues.h"
#include "components/sql/testing/mock_form_test.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/sql_database_access.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/testing/scripted_modal_driver.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/string_resources.h"

namespace vlsql {
namespace {

using testing::MockDiag;
using testing::MockLog;
using testing::MockOdbcEnvironment;
using testing::MockScript;

using testing::MessageOf;

// The mock form's database, with more databases of the same form.
class SqlDatabaseTest : public testing::MockFormTest {
 protected:
  // Writes the script on each call, so a test may change script_ between two opens. A test that
  // calls database_->Open() directly has to write the file itself first.
  void Open(TVlSqlDatabase* database) {
    script_.Write(script_file_);
    database->Open();
  }
  // One entry for each connection attempt, refused ones included, so the size of the list is the
  // number of attempts and the text shows the connection string with its password masked.
  std::vector<std::string> Connects() const { return log_->Calls("SQLDriverConnect"); }
};

TEST_F(SqlDatabaseTest, LocalStringCarriesTheLoginWhenThereIsAUser) {
  database_->Params()->Add(u"USER NAME=SYSADM");
  database_->Params()->Add(u"PASSWORD=pw");
  Open(database_);
  ASSERT_EQ(Connects().size(), 1u);
  EXPECT_NE(Connects()[0].find("\"DSN=DEMO;UID=SYSADM;PWD=***\""), std::string::npos) << Connects()[0];
  database_->Close();
  database_->Params()->Clear();
  log_->Clear();
  Open(database_);
  ASSERT_EQ(Connects().size(), 1u);
  // The closing quote right after DEMO is part of the match, so a UID or PWD left over from the
  // first open would fail it.
  EXPECT_NE(Connects()[0].find("\"DSN=DEMO\""), std::string::npos) << Connects()[0];
}

// The alias is the complete connection string here, so it has to name the mock's driver, script
// and log itself. The login stands in the middle of the alias, yet the logged string must have it
// behind MockLog.
TEST_F(SqlDatabaseTest, AliasAsConnectionStringMovesTheLoginToTheEnd) {
  script_.Write(script_file_);
  database_->SetAliasNameIsConnectionString(true);
  database_->SetAliasName(vcl::FromAnsi(std::string("Driver={") + vqodbc::testing::kEngineDriver +
                                        "};UID=u;PWD=p;MockScript=" + script_file_ + ";MockLog=" + log_->Path()));
  database_->Open();
  ASSERT_EQ(Connects().size(), 1u);
  EXPECT_NE(Connects()[0].find("MockLog=" + log_->Path() + ";UID=u;PWD=***\""), std::string::npos) << Connects()[0];
  // The user name is taken out of the string and lands in Params, where the rest of the component
  // looks for it.
  EXPECT_EQ(database_->Params()->Values(u"USER NAME"), u"u");
}

// Build 252 is one below the lowest accepted version, 7.94 build 253. The version is known only
// once the connection stands, so the refusal has to take that connection down again.
TEST_F(SqlDatabaseTest, OldEngineIsRefusedAndItsConnectionEnded) {
  script_.Info(SQL_DBMS_VER, "7.94.252");
  EXPECT_EQ(MessageOf([&] { Open(database_); }),
            u"Some components used by this application require a newer version of the relational database "
            u"engine.\r\nDetected Velqor.SQL version 7.94, Build 252.\r\nVelqor.SQL version 7.94, Build 253 or newer "
            u"is required.Component is Database1, owned by Form1");
  EXPECT_EQ(database_->Handle(), nullptr);
  const std::vector<std::string> lines = log_->Lines();
  // Both positions start at lines.size(), which means "not found", and std::min keeps the first
  // match. So free < lines.size() proves that the handle was freed, and disconnect < free proves
  // that a disconnect was logged before it.
  size_t disconnect = lines.size(), free = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("SQLDisconnect(")) disconnect = std::min(disconnect, i);
    if (lines[i].starts_with("SQLFreeHandle(SQL_HANDLE_DBC")) free = std::min(free, i);
  }
  EXPECT_LT(disconnect, free);
  EXPECT_LT(free, lines.size());
  EXPECT_NO_THROW(session_->SetActive(false));
}

TEST_F(SqlDatabaseTest, EngineVersionsAcceptedAndShown) {
  // 7.94.253 is the exact minimum. 7.95.0 and 8.0.0 pass with a lower build, so the build counts
  // only when the first two numbers are equal to the minimum. Text that gives no full version,
  // "7.x" or an empty string, is refused like an old engine.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"7.94.253", true}, {"7.95.0", true}, {"8.0.0", true}, {"7.x", false}, {"", false}};
  for (const auto& c : cases) {
    script_.Info(SQL_DBMS_VER, c.text);
    if (c.accepted) {
      EXPECT_NO_THROW(Open(database_)) << c.text;
    } else {
      EXPECT_THROW(Open(database_), vl::EVlDatabaseError) << c.text;
    }
    EXPECT_EQ(database_->Handle() != nullptr, c.accepted) << c.text;
    database_->Close();
  }
  // The third and fourth numbers are shown with three digits: 49 becomes 049 and 0 becomes 000.
  script_.Info(SQL_DBMS_VER, "11.30.49.0");
  Open(database_);
  EXPECT_EQ(database_->EngineVersion(), u"11.30.049.000");
  database_->Close();
  EXPECT_EQ(MessageOf([&] { database_->EngineVersion(); }),
            u"Cannot perform this operation on a closed database. Component is Database1, owned by Form1");
}

// The mock refuses "PWD=bad" with a login error of native `native`.
class LoginRetryTest : public SqlDatabaseTest {
 protected:
  // Sets up a login that fails at first. The rule matches only strings with PWD=bad, and the
  // OnLogin handler puts next_password_ in place of the password, so "good" gets the second
  // attempt past the rule and "bad" runs into it again. Call it before Open, and with empty
  // Params, since the login is added to what is there.
  void Refuse(int32_t native) {
    script_.Connect(".*PWD=bad.*", true, SQL_ERROR, {{"28000", native, "Login refused"}});
    database_->SetLoginPrompt(true);
    database_->SetLoginPromptOnlyIfNecessary(true);
    database_->Params()->Add(u"USER NAME=SYSADM");
    database_->Params()->Add(u"PASSWORD=bad");
    database_->OnLogin = [this](vl::TVlAbsDatabase*, vcl::TStrings* params) {
      ++logins_;
      params->SetValues(u"PASSWORD", next_password_);
    };
  }
  int logins_ = 0;
  std::u16string next_password_ = u"good";
};

// Both native codes must lead to the same course: the first attempt with "bad" is refused, OnLogin
// runs once, and the second attempt with "good" connects. That makes two connects and one login.
TEST_F(LoginRetryTest, RejectedLoginIsRetriedOnceAfterTheLogin) {
  for (int32_t native : {-1905, -1903}) {
    log_->Clear();
    logins_ = 0;
    // Refuse() appends its entries, so without the clearing the second pass would have two USER
    // NAME and two PASSWORD lines.
    database_->Params()->Clear();
    Refuse(native);
    Open(database_);
    EXPECT_EQ(Connects().size(), 2u) << native;
    EXPECT_EQ(logins_, 1);
    EXPECT_NE(database_->Handle(), nullptr);
    database_->Close();
  }
}

TEST_F(LoginRetryTest, OtherFailuresAreNotRetried) {
  // The first case has a native code that does not ask for a retry. The second has a code that
  // does, but the prompt is not limited to need, so one attempt is all there is. The third is
  // retried and refused again, which shows that the retry happens once and does not loop: two
  // connects.
  const struct {
    int32_t native;
    bool only_if_necessary;
    const char16_t* second_password;
    size_t connects;
  } cases[] = {{-1904, true, u"good", 1}, {-1905, false, u"bad", 1}, {-1905, true, u"bad", 2}};
  for (const auto& c : cases) {
    log_->Clear();
    database_->Params()->Clear();
    // A new script drops the connect rule of the case before, and the version answer with it, so
    // that one is set again.
    script_ = MockScript();
    script_.Info(SQL_DBMS_VER, "7.94.253");
    Refuse(c.native);
    // Refuse() switches this property on, so the case's own value has to be set after it.
    database_->SetLoginPromptOnlyIfNecessary(c.only_if_necessary);
    next_password_ = c.second_password;
    EXPECT_THROW(Open(database_), EVlSqlEngineError) << c.native;
    EXPECT_EQ(Connects().size(), c.connects) << c.native;
    EXPECT_EQ(database_->Handle(), nullptr);
    EXPECT_FALSE(database_->SessionAlias());
  }
}

// The connect fails but gives no diagnostic record, so there is no native code to recognise as a
// login error. The retry needs that code and must not take place on the return value alone.
TEST_F(LoginRetryTest, AFailureWithoutARecordIsNotRetried) {
  script_.Answer("SQLDriverConnect", 0, SQL_ERROR);
  Refuse(-1905);
  EXPECT_THROW(Open(database_), EVlSqlEngineError);
  EXPECT_EQ(Connects().size(), 1u);
}

TEST_F(LoginRetryTest, CancelledDialogEndsWithTheLoginError) {
  Refuse(-1905);
  // Without a handler the login dialog itself comes up, and the scripted user answers it with
  // Escape. The one connect in the log is the refused attempt that led to the dialog.
  database_->OnLogin = nullptr;
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& script) { script.Escape(); });
  EXPECT_EQ(MessageOf([&] { Open(database_); }),
            u"Cannot connect to database 'DB'. Component is Database1, owned by Form1");
  EXPECT_EQ(Connects().size(), 1u);
  EXPECT_EQ(database_->Handle(), nullptr);
}

TEST_F(SqlDatabaseTest, PacketSizeIsSetOnlyWhenGiven) {
  Open(database_);
  EXPECT_EQ(log_->Count("SQLSetConnectAttr", ", 112, "), 0u);
  database_->Close();
  database_->SetODBCPacketSize(4096);
  Open(database_);
  // The log was not cleared after the first open, which set no packet size, so the single match
  // belongs to the second open.
  EXPECT_EQ(log_->Count("SQLSetConnectAttr", ", 112, 4096)"), 1u);
  EXPECT_THROW(database_->SetODBCPacketSize(0), vl::EVlDatabaseError);
}

// Both databases use the alias DB with sharing on, so two opens must give one connect and one
// common handle.
TEST_F(SqlDatabaseTest, SharedHandleIsFreedByTheLastDatabase) {
  database_->SetHandleShared(true);
  TVlSqlDatabase* second = Database(u"Database2", "DB", true);
  Open(database_);
  Open(second);
  EXPECT_EQ(second->Handle(), database_->Handle());
  EXPECT_EQ(Connects().size(), 1u);
  database_->Close();
  // Disconnecting here would cut off the second database, which still works on the same handle.
  EXPECT_EQ(log_->Count("SQLDisconnect"), 0u);
  EXPECT_NE(second->Handle(), nullptr);
  second->Close();
  EXPECT_EQ(log_->Count("SQLDisconnect"), 1u);
  EXPECT_EQ(log_->Count("SQLFreeHandle", "SQL_HANDLE_DBC"), 1u);
}

TEST_F(SqlDatabaseTest, TakenOverHandleMustBeTheSessionsAndIsNeverFreed) {
  Open(database_);
  TVlSqlDatabase* taker = Database(u"Database2", "OTHER");
  // The taker does not open anything: it becomes connected by being given a handle. That handle
  // still belongs to database_, so closing the taker must let go of it without a disconnect.
  taker->SetHandle(database_->Handle());
  EXPECT_TRUE(taker->Connected());
  taker->Close();
  EXPECT_EQ(log_->Count("SQLDisconnect"), 0u);
  EXPECT_NE(database_->Handle(), nullptr);

  auto* other_session = vcl::New<TVlSqlSession>(form_);
  other_session->SetName(u"Session2");
  other_session->SetSessionName("S2");
  // This database is put into the second session, while the handle offered to it was opened in the
  // first one.
  TVlSqlDatabase* foreign = Database(u"Database3", "THIRD");
  foreign->SetSessionName("S2");
  EXPECT_EQ(MessageOf([&] { foreign->SetHandle(database_->Handle()); }),
            u"Database handle owned by a different session. Component is Database3, owned by Form1");
}

TEST_F(SqlDatabaseTest, TransactionsRunThroughAutocommit) {
  Open(database_);
  EXPECT_EQ(database_->GetSQLState(), u"");
  EXPECT_EQ(MessageOf([&] { database_->Commit(); }),
            u"Currently not in transaction. Component is Database1, owned by Form1");
  database_->StartTransaction();
  EXPECT_EQ(MessageOf([&] { database_->StartTransaction(); }),
            u"Nested transactions not supported. Component is Database1, owned by Form1");
  database_->Commit();
  EXPECT_FALSE(database_->InTransaction());
  // Attribute 102 goes to 0 at the start of the transaction and back to 1 at its end. Exactly one
  // of each also shows that the refused Commit and the refused second StartTransaction did not
  // touch the connection.
  EXPECT_EQ(log_->Count("SQLSetConnectAttr", ", 102, 0)"), 1u);
  EXPECT_EQ(log_->Count("SQLSetConnectAttr", ", 102, 1)"), 1u);
}

// When the driver refuses to end the transaction, autocommit stays off and the database still
// counts as being in the transaction, so the caller can try again or roll back. The state of the
// failed call can be read afterwards.
TEST_F(SqlDatabaseTest, FailedCommitStaysInTheTransaction) {
  script_.Answer("SQLEndTran", 1, SQL_ERROR, {{"08S01", 0, "Link failure"}});
  Open(database_);
  database_->StartTransaction();
  EXPECT_THROW(database_->Commit(), EVlSqlEngineError);
  EXPECT_TRUE(database_->InTransaction());
  EXPECT_EQ(log_->Count("SQLSetConnectAttr", ", 102, 1)"), 0u);
  EXPECT_EQ(database_->GetSQLState(), u"08S01");
}

TEST_F(SqlDatabaseTest, ConnectAndHandleTestsAreTracedWithoutTheLogin) {
  const std::string folder = MockOdbcEnvironment::NextFile("trace");
  std::filesystem::create_directory(folder);
  const std::filesystem::path before = std::filesystem::current_path();
  // The trace file is looked for in this folder afterwards, so the working directory is moved
  // there before the switches open the trace.
  std::filesystem::current_path(folder);
  database_->Params()->Add(u"USER NAME=SYSADM");
  database_->Params()->Add(u"PASSWORD=hush");
  vl::SetDiagnoseOpen(true);
  vl::SetDiagnose1590_Open(true);
  Open(database_);
  // The switches and the working directory hold for the whole process. They are put back before
  // the first ASSERT, which would leave the test early and pass them on to the next one.
  vl::SetDiagnose1590_Open(false);
  vl::SetDiagnoseOpen(false);
  std::filesystem::current_path(before);
  std::ifstream in(folder + "/VlAudit.xml", std::ios::binary);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t open = trace.find("<diag type=\"open\" meth=\"TVlSqlDatabase.DoConnect\">");
  ASSERT_NE(open, std::string::npos) << trace;
  EXPECT_NE(trace.find("</diag>", open), std::string::npos);
  EXPECT_NE(trace.find("<diag type=\"1590_open\" meth=\"TVlSqlDatabase.IsHandleNull\">"), std::string::npos);
  EXPECT_EQ(trace.find("hush"), std::string::npos);
  EXPECT_EQ(trace.find("DSN=DEMO"), std::string::npos);
}

// The mock's table and procedure catalogues: the name columns of ODBC's results.
MockScript& Catalogues(MockScript& script, const std::vector<std::vector<testing::MockValue>>& tables,
                       const std::vector<std::vector<testing::MockValue>>& procs, int failing_table_fetch = 0) {
  // The values of a row are matched to the columns by position, so rows must follow this order.
  // The name columns are 2000 wide, which lets names longer than the component keeps get as far as
  // the component.
  script.Catalog("SQLTables")
      .Column({"TABLE_CAT", SQL_VARCHAR, 128, 0, 1})
      .Column({"TABLE_SCHEM", SQL_VARCHAR, 128, 0, 1})
      .Column({"TABLE_NAME", SQL_VARCHAR, 2000, 0, 0})
      .Column({"TABLE_TYPE", SQL_VARCHAR, 2000, 0, 0})
      .Column({"REMARKS", SQL_VARCHAR, 254, 0, 1});
  for (const auto& row : tables) script.Row(row);
  // The number counts fetches from 1: with 2, the first row is read and the second fetch fails.
  // The default 0 adds no failure.
  if (failing_table_fetch > 0) script.Fetch(failing_table_fetch, SQL_ERROR, {{"HY000", 11, "Fetch failed"}});
  script.Catalog("SQLProcedures")
      .Column({"PROCEDURE_CAT", SQL_VARCHAR, 128, 0, 1})
      .Column({"PROCEDURE_SCHEM", SQL_VARCHAR, 128, 0, 1})
      .Column({"PROCEDURE_NAME", SQL_VARCHAR, 2000, 0, 0})
      .Column({"NUM_INPUT_PARAMS", SQL_INTEGER, 10, 0, 1})
      .Column({"NUM_OUTPUT_PARAMS", SQL_INTEGER, 10, 0, 1})
      .Column({"NUM_RESULT_SETS", SQL_INTEGER, 10, 0, 1})
      .Column({"REMARKS", SQL_VARCHAR, 2000, 0, 1})
      .Column({"PROCEDURE_TYPE", SQL_SMALLINT, 5, 0, 1});
  for (const auto& row : procs) script.Row(row);
  return script;
}

TEST_F(SqlDatabaseTest, CataloguesAreReadOnceAndCut) {
  // Longer than each limit checked below: of 1500 characters a table name keeps 1023, and a
  // procedure name or its description 1022. The type of 300 characters is cut to 255.
  const std::string long_name(1500, 'n');
  Catalogues(script_, {{"", "public", "T1", "TABLE", "first"}, {"", "public", long_name, std::string(300, 't'), ""}},
             {{"", "", long_name, "0", "0", "0", std::string(1500, 'r'), "2"}, {"", "", "P2", "", "", "", "", "1"}});
  EXPECT_THROW(database_->Tables(), vl::EVlDatabaseError) << "a closed database";
  Open(database_);
  TSqlTablesInfoCollection* tables = database_->Tables();
  ASSERT_EQ(tables->Count(), 2);
  EXPECT_TRUE(tables->Filled());
  EXPECT_EQ(tables->GetItem(0)->TableName, "T1");
  EXPECT_EQ(tables->GetItem(0)->TableType, "TABLE");
  EXPECT_EQ(tables->GetItem(0)->Description, "first");
  EXPECT_EQ(tables->GetItem(1)->TableName.size(), 1023u);
  EXPECT_EQ(tables->GetItem(1)->TableType.size(), 255u);
  EXPECT_EQ(database_->Tables(), tables);
  EXPECT_EQ(log_->Count("SQLTables"), 1u) << "the second ask answers the filled list";

  TSqlStoredProcInfoCollection* procs = database_->StoredProcs();
  ASSERT_EQ(procs->Count(), 2);
  EXPECT_EQ(procs->GetItem(0)->ProcName.size(), 1022u);
  EXPECT_EQ(procs->GetItem(0)->Description.size(), 1022u);
  // The type is the last value of the row: "2" is read as a function and "1" as a procedure.
  EXPECT_EQ(procs->GetItem(0)->ProcType, SQL_PT_FUNCTION);
  EXPECT_EQ(procs->GetItem(1)->ProcName, "P2");
  EXPECT_EQ(procs->GetItem(1)->ProcType, SQL_PT_PROCEDURE);

  database_->FlushSchemaCache(u"x");
  // The flush empties the list in place, so the pointer taken earlier stays good, and the next
  // call of Tables() reads the catalogue again.
  EXPECT_FALSE(tables->Filled());
  EXPECT_EQ(tables->Count(), 0);
  database_->Tables();
  EXPECT_EQ(log_->Count("SQLTables"), 2u);
  EXPECT_TRUE(procs->Filled()) << "the flush leaves the procedures";

  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  session_->GetStoredProcNames("DB", names.get());
  ASSERT_EQ(names->GetCount(), 2);
  EXPECT_EQ(names->Get(1), u"P2");
  database_->Close();
  EXPECT_FALSE(tables->Filled()) << "closing clears the catalogues";
  EXPECT_FALSE(procs->Filled());
}

TEST_F(SqlDatabaseTest, FailedCatalogueReadsRaiseAndStayUnfilled) {
  Catalogues(script_, {{"", "", "T1", "TABLE", ""}, {"", "", "T2", "TABLE", ""}}, {}, 2);
  Open(database_);
  try {
    database_->Tables();
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(error.Errors(0)->NativeError(), 11) << "the statement's diagnostics";
  }
  // Calling Tables() on the database would start another read, because the list is not filled. The
  // accessor gives the list as the failure left it.
  TSqlTablesInfoCollection* tables = SqlDatabaseAccess::Tables(database_);
  EXPECT_EQ(tables->Count(), 1) << "the items read stay";
  EXPECT_FALSE(tables->Filled());
  database_->Close();

  // In the second half the statement cannot even be allocated, so there is no statement to take
  // diagnostics from and they have to come from the connection.
  script_ = MockScript();
  script_.Info(SQL_DBMS_VER, "7.94.253").Answer("SQLAllocHandle", 0, SQL_ERROR, {{"HY001", 12, "No memory"}});
  Open(database_);
  try {
    database_->StoredProcs();
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(error.Errors(0)->NativeError(), 12) << "the connection's diagnostics";
  }
}

}  // namespace
}  // namespace vlsql
