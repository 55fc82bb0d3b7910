// The query component over the mock driver: its text and parameters, preparation and
// the statement attributes, the row count and the database flags, and the binding of
// parameter values (from the driver's log).
#include "components/sql/query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_query_test.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/testing/test_sql_dataset.h"
#include "platform/vcl/classes/component_stream.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/db/params.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/string_resources.h"

namespace vlsql {
namespace {

using testing::MessageOf;
using testing::MockColumn;
using testing::MockDiag;
using testing::MockLog;
using testing::MockOdbcEnvironment;
using testing::MockScript;

using QueryTest = testing::MockQueryTest;

// The marker order of the text sets the parameter order: :id comes first and :name second.
// Assigning a new text rebuilds the list but carries values over by name, not by position.
TEST_F(QueryTest, ParsesMarkersIntoParametersInOrder) {
  TVlQuery* query = NewQuery(u"select * from t where id = :id and name = :name");
  EXPECT_EQ(query->Text(), "select * from t where id = ? and name = ?");
  ASSERT_EQ(query->ParamCount(), 2);
  EXPECT_EQ(query->Params()->Items(0)->Name(), u"id");
  EXPECT_EQ(query->Params()->Items(1)->Name(), u"name");
  // "Bob" is given to the parameter at index 1. The next text has one marker, so name moves to
  // index 0 and must still hold its value.
  query->ParamByName(u"name")->SetValue(vcl::Variant(u"Bob"));
  query->SQL()->SetText(u"select * from t where name = :name");
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(vcl::VarToStr(query->ParamByName(u"name")->Value()), u"Bob");
}

// Three conditions keep a text from being parsed: a leading grant in either case and after blanks,
// PassThrough, and ParamCheck switched off. Text must then equal the SQL, and no parameters are
// made.
TEST_F(QueryTest, TextsKeptAsWritten) {
  struct Case {
    std::u16string sql;
    bool pass_through;
    bool param_check;
  };
  // Among the grant texts, "  grant :x" is the one with a marker, so it shows that :x stays as it
  // is instead of turning into "?". The last two rows use the same select and reach the same
  // result through different switches.
  const Case cases[] = {
      {u" grants x", false, true},
      {u"GRANT SELECT ON t TO bob", false, true},
      {u"  grant :x", false, true},
      {u"select :a from t", true, true},
      {u"select :a from t", false, false},
  };
  for (const Case& c : cases) {
    TVlQuery* query = NewQuery(u"");
    // Both switches are set while the SQL is still empty, so the text assigned below is handled
    // under the case's settings from the start.
    query->SetParamCheck(c.param_check);
    query->SetPassThrough(c.pass_through);
    query->SQL()->SetText(c.sql);
    EXPECT_EQ(vcl::FromAnsi(query->Text()), c.sql) << vcl::ToAnsi(c.sql);
    EXPECT_EQ(query->ParamCount(), 0) << vcl::ToAnsi(c.sql);
    vcl::Free(query);
  }
}

// Covers both lifetimes of a statement. ExecSQL on an unprepared query holds the database by the
// execution flag alone, so the statement goes when that flag is cleared. After an explicit
// Prepare, the other flag remains and the statement survives the execution.
TEST_F(QueryTest, RowCountAndDatabaseFlags) {
  script_.Result("update t set name = 'x' where id <= 3").RowCount(3);
  WriteScript();
  TVlQuery* query = NewQuery(u"update t set name = 'x' where id <= 3");
  query->ExecSQL();
  // The statement is already gone here, as the null handle below shows, so 3 must have been
  // fetched and kept before it was freed.
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(query->Handle(), nullptr);
  EXPECT_FALSE(Holds(query));

  query->Prepare();
  query->ExecSQL();
  EXPECT_TRUE(query->Prepared());
  EXPECT_NE(query->Handle(), nullptr);
  // With the log emptied, the single SQLRowCount counted below can only come from the RowsAffected
  // call: while the query is prepared, the count is asked of the driver.
  log_->Clear();
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(log_->Count("SQLRowCount"), 1u);
  query->UnPrepare();
  EXPECT_FALSE(Holds(query));
  // After UnPrepare there is no statement left to ask, so the answer is the count kept when it was
  // released.
  EXPECT_EQ(query->RowsAffected(), 3);
}

// ExecSQL on an open query must be refused without disturbing it: the cursor's hold on the
// database outlasts the exception and ends with Close. The count afterwards is -1, which is also
// the value a new query starts with.
TEST_F(QueryTest, OpenedSelectCountsMinusOneAndRefusesExecSQL) {
  script_.Result("select * from t").Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS)).Row({"1"});
  WriteScript();
  TVlQuery* query = NewQuery(u"select * from t");
  query->Open();
  EXPECT_EQ(query->FieldByName(u"ID")->AsInteger(), 1);
  EXPECT_NE(MessageOf([&] { query->ExecSQL(); }).find(u"Cannot perform this operation on an open dataset"),
            std::u16string::npos);
  EXPECT_TRUE(Holds(query));
  query->Close();
  EXPECT_FALSE(Holds(query));
  EXPECT_EQ(query->RowsAffected(), -1);
}

// The execution flag has to be cleared on the error path too. Otherwise the query would keep its
// hold on the database and its statement after the exception.
TEST_F(QueryTest, FailingExecSQLReleasesTheDatabase) {
  script_.Answer("SQLExecute", 0, SQL_ERROR, {{"42000", 7, "syntax error"}});
  WriteScript();
  TVlQuery* query = NewQuery(u"update nothing");
  EXPECT_THROW(query->ExecSQL(), EVlSqlEngineError);
  EXPECT_FALSE(Holds(query));
  EXPECT_EQ(query->Handle(), nullptr);
}

// A text of one character counts as no statement, just like an empty one. The first message is
// compared in full, including the component and its owner; the second query reaches the same check
// through Open.
TEST_F(QueryTest, PreparationErrors) {
  WriteScript();
  TVlQuery* query = NewQuery(u"x");
  EXPECT_EQ(MessageOf([&] { query->Prepare(); }), u"No SQL statement available. Component is Query1, owned by Form1");
  EXPECT_FALSE(query->Prepared());
  // UnPrepare after a failed Prepare must be harmless: nothing was prepared, and the call is
  // expected not to throw.
  query->UnPrepare();

  TVlQuery* empty = NewQuery(u"", u"Query2");
  EXPECT_NE(MessageOf([&] { empty->Open(); }).find(u"No SQL statement available"), std::u16string::npos);
}

// When the driver gives no statement, Prepare must throw and leave both the prepared state and the
// handle unset. Comparing find with 0 requires the message to begin with this text, not merely to
// contain it.
TEST_F(QueryTest, FailingStatementAllocationLeavesTheQueryUnprepared) {
  script_.Answer("SQLAllocHandle", 0, SQL_ERROR, {{"HY001", 0, "no memory"}});
  WriteScript();
  TVlQuery* failing = NewQuery(u"select 1", u"Query3");
  EXPECT_EQ(MessageOf([&] { failing->Prepare(); }).find(u"Cannot allocate statement handle"), 0u);
  EXPECT_FALSE(failing->Prepared());
  EXPECT_EQ(failing->Handle(), nullptr);
}

// The driver's own text and the component's name must both reach the user. The first tells what
// failed, the second which of a form's queries it was.
TEST_F(QueryTest, FailingPrepareNamesTheQueryAndItsOwner) {
  script_.Answer("SQLPrepare", 0, SQL_ERROR, {{"42000", 7, "bad statement"}});
  WriteScript();
  TVlQuery* query = NewQuery(u"select 1");
  const std::u16string message = MessageOf([&] { query->Prepare(); });
  EXPECT_NE(message.find(u"bad statement"), std::u16string::npos) << vcl::ToAnsi(message);
  EXPECT_NE(message.find(u"Component is Query1, owned by Form1"), std::u16string::npos) << vcl::ToAnsi(message);
}

// Here the failure comes from connecting, before the query has any statement. The message must
// still name the query that caused the connection, since the user has no database component to
// look for.
TEST_F(QueryTest, ErrorOfATemporaryDatabaseNamesItsQuery) {
  script_.Connect(".*", true, SQL_ERROR, {{"08001", 1, "server gone"}});
  WriteScript();
  TVlQuery* query = NewQuery(u"select 1");
  query->SetDatabaseName("DEMO");
  const std::u16string message = MessageOf([&] { query->Open(); });
  EXPECT_NE(message.find(u"server gone"), std::u16string::npos) << vcl::ToAnsi(message);
  EXPECT_NE(message.find(u"Component is Query1, owned by Form1"), std::u16string::npos) << vcl::ToAnsi(message);
}

// Checks which statement attributes are sent before SQLPrepare. Each case asks for a dynamic
// cursor; RequestLive turns the cursor type into cached and sends a concurrency instead of the
// bookmark and row-array settings, even with bookmarks enabled.
TEST_F(QueryTest, CursorAttributes) {
  struct Case {
    bool live;
    bool bookmarks;
    // "<attribute>, <value>" before SQLPrepare: cursor type 6, concurrency 7, bookmarks
    // 12, row-array size 27.
    std::vector<std::string> attributes;
  };
  const Case cases[] = {
      {true, true, {"6, 2", "7, 3"}},
      {false, true, {"6, 2", "12, 1", "27, 1"}},
      {false, false, {"6, 2", "12, 0", "27, 1"}},
  };
  // An attribute the driver cannot support is not fatal: SQLSetStmtAttr is scripted to answer an
  // error, and Prepare is still expected to succeed.
  script_.Answer("SQLSetStmtAttr", 1, SQL_ERROR, {{"HYC00", 0, "not capable"}});
  WriteScript();
  for (const Case& c : cases) {
    log_->Clear();
    TVlQuery* query = NewQuery(u"select 1");
    query->SetCursorType(vl::ctDynamic);
    query->SetRequestLive(c.live);
    query->SetBookmarksEnabled(c.bookmarks);
    query->Prepare();
    EXPECT_EQ(query->CursorType(), c.live ? vl::ctCached : vl::ctDynamic);
    std::vector<std::string> seen;
    for (const std::string& line : log_->Lines()) {
      // Collection stops at SQLPrepare because order matters: ODBC refuses cursor type,
      // concurrency and bookmark changes on a statement that is already prepared.
      if (line.rfind("SQLPrepare(", 0) == 0) break;
      if (line.rfind("SQLSetStmtAttr(", 0) != 0) continue;
      // Drops the first argument and keeps the rest up to the bracket, so a call logged with the
      // arguments h, 6, 2 gives "6, 2".
      const size_t comma = line.find(", ");
      seen.push_back(line.substr(comma + 2, line.find(')') - comma - 2));
    }
    EXPECT_EQ(seen, c.attributes);
    vcl::Free(query);
  }
}

// ODBC 3 drivers answer SQL_NO_DATA when a searched update or delete touches no row. That must
// count as success with 0 rows, neither raising an error nor leaving the count at -1.
TEST_F(QueryTest, StatementChangingNoRowCountsZero) {
  script_.Result("delete from t where id = 9").RowCount(0).Execute(SQL_NO_DATA);
  WriteScript();
  TVlQuery* query = NewQuery(u"delete from t where id = 9");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 0);
}

// The detail's :id takes its value from the master's ID field. When the master moves, the open
// detail is executed again with the new value and stands on its first row.
TEST_F(QueryTest, DetailFollowsTheMastersMoves) {
  script_.Result("select * from m")
      .Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS))
      .Column(MockColumn("NAME", SQL_VARCHAR, 10, 0, SQL_NULLABLE))
      .Row({"1", "Ann"})
      .Row({"2", "Bob"});
  script_.Result("select * from t where id = ?")
      .Param(1, SQL_INTEGER, 10, 0, 1)
      .Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS))
      .Column(MockColumn("MEMO", SQL_VARCHAR, 10, 0, SQL_NULLABLE))
      .Row({"7", "first"})
      .Row({"8", "second"});
  // The master's check of its row before an edit.
  script_.Result("^SELECT COUNT\\(\\*\\) FROM .*", true).Column(MockColumn("C", SQL_INTEGER, 10, 0, 1)).Row({"1"});
  WriteScript();
  auto* master = vcl::New<testing::TTestSqlDataSet>(form_);
  master->SetName(u"Master1");
  master->SetSessionName("S1");
  master->SetDatabaseName("DB");
  master->SqlText = "select * from m";
  auto* source = vcl::New<vcl::TDataSource>(form_);
  source->SetDataSet(master);
  TVlQuery* detail = NewQuery(u"select * from t where id = :id");
  detail->SetDataSource(source);
  master->Open();
  detail->Open();
  // The log line gives the parameter number, C type, SQL type, size, digits, length and bytes.
  // Here that is a 4-byte integer whose little-endian bytes 01000000 are the master's ID 1.
  EXPECT_EQ(log_->Params(), std::vector<std::string>{"param 1 -16 4 10 0 4 01000000"});
  // Moves the detail to its second row, so that finding "first" after the master's move proves
  // that the detail was repositioned.
  detail->Next();
  log_->Clear();
  master->Next();
  const std::vector<std::string> lines = log_->Lines();
  std::vector<std::string> calls;
  for (const std::string& line : lines) {
    for (const char* function : {"SQLFreeStmt(", "SQLBindParameter(", "SQLExecute("}) {
      if (line.rfind(function, 0) == 0) calls.push_back(function);
    }
  }
  // No SQLBindParameter may appear: an integer always fits its block, so the new value is written
  // where the driver already points. Closing the cursor and executing again is enough.
  EXPECT_EQ(calls, (std::vector<std::string>{"SQLFreeStmt(", "SQLExecute("}));
  EXPECT_EQ(log_->Params(), std::vector<std::string>{"param 1 -16 4 10 0 4 02000000"});
  // Option 0 is SQL_CLOSE, which ends the cursor but keeps the prepared statement and its
  // bindings. The repeated execution relies on both.
  EXPECT_EQ(log_->Count("SQLFreeStmt", ", 0)"), 1u);
  EXPECT_EQ(detail->FieldByName(u"MEMO")->AsString(), u"first");

  vcl::TList* master_fields = vcl::New<vcl::TList>();
  vcl::TList* detail_fields = vcl::New<vcl::TList>();
  // The pairs come from the parameter names: :id picks ID in the master and the field of the same
  // name in the detail, so each list gets one entry.
  detail->GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields->Count(), 1);
  ASSERT_EQ(detail_fields->Count(), 1);
  EXPECT_EQ(master_fields->Get(0), master->FieldByName(u"ID"));
  EXPECT_EQ(detail_fields->Get(0), detail->FieldByName(u"ID"));
  vcl::Free(master_fields);
  vcl::Free(detail_fields);

  // A change of one master field is no move (entering the edit is a whole-record notice).
  master->Edit();
  // The log is emptied after Edit, because the notice Edit sends may itself execute the detail.
  // What is counted below then belongs to the field change alone.
  log_->Clear();
  master->FieldByName(u"NAME")->SetAsString(u"Zoe");
  EXPECT_EQ(log_->Count("SQLExecute"), 0u);
  master->Cancel();

  // This source shows the detail itself, so linking the detail to it would make the query its own
  // master and have each move execute it again.
  auto* own = vcl::New<vcl::TDataSource>(form_);
  own->SetDataSet(detail);
  const std::u16string circular = MessageOf([&] { detail->SetDataSource(own); });
  EXPECT_NE(circular.find(u"Circular datalinks are not allowed"), std::u16string::npos) << vcl::ToAnsi(circular);
  EXPECT_NE(circular.find(u"Query1"), std::u16string::npos) << vcl::ToAnsi(circular);
}

// Writes a query to a component image and reads it into a second one. Text, parameters and binary
// data must all survive, and Data must be absent while there are no bytes.
TEST_F(QueryTest, StoredFormKeepsTextParametersAndData) {
  // Each root owns its query, so freeing the root at the end frees both. The two trees use the
  // same names, so the image of the first fits the second.
  const auto make = [](vcl::TComponent*& root) {
    root = vcl::New<vcl::TComponent>(nullptr);
    root->SetName(u"Root");
    auto* query = vcl::New<TVlQuery>(root);
    query->SetName(u"Query1");
    return query;
  };
  vcl::TComponent* first = nullptr;
  TVlQuery* written = make(first);
  written->SQL()->SetText(u"select * from t\nwhere id = :id");
  written->ParamByName(u"id")->SetDataType(vcl::ftInteger);
  // Nothing stored while there are no bytes.
  const auto has_data = [](const vcl::ComponentImage& image) {
    // Component 0 is the root's first child, the query; at() throws if the image holds no child at
    // all.
    for (const vcl::PropertyImage& property : image.components.at(0).properties) {
      if (property.name == u"Data") return true;
    }
    return false;
  };
  EXPECT_FALSE(has_data(vcl::WriteComponent(first)));
  // The zero in the middle shows that the bytes are stored by length and not as text that ends at
  // a zero.
  written->SetSQLBinary({1, 0, 255});
  const vcl::ComponentImage image = vcl::WriteComponent(first);
  EXPECT_TRUE(has_data(image));

  vcl::TComponent* second = nullptr;
  TVlQuery* read = make(second);
  vcl::ReadComponent(image, second);
  EXPECT_EQ(read->SQL()->Text(), written->SQL()->Text());
  EXPECT_EQ(read->Text(), written->Text());
  ASSERT_EQ(read->ParamCount(), 1);
  EXPECT_EQ(read->Params()->Items(0)->Name(), u"id");
  // The SQL text says nothing about a parameter's type, so ftInteger can only have come from the
  // stored parameters.
  EXPECT_EQ(read->Params()->Items(0)->DataType(), vcl::ftInteger);
  EXPECT_EQ(read->SQLBinary(), (std::vector<uint8_t>{1, 0, 255}));
  vcl::Free(first);
  vcl::Free(second);
}

// An empty command text leaves the SQL alone, while any other replaces it. The table name is then
// read from the FROM clause of the new text.
TEST_F(QueryTest, ProviderSupport) {
  TVlQuery* query = NewQuery(u"select * from t where id = :id");
  query->PSSetCommandText(u"");
  EXPECT_EQ(query->Text(), "select * from t where id = ?");
  query->PSSetCommandText(u"select * from orders where id = :id and n = :n");
  EXPECT_EQ(query->PSGetTableName(), u"orders");
  EXPECT_EQ(query->PSGetParams(), query->Params());
  vcl::Scoped<vcl::TParams> given = vcl::NewScoped<vcl::TParams>(nullptr);
  given->CreateParam(vcl::ftInteger, u"id", vcl::ptInput)->SetValue(vcl::Variant(4));
  // The given list replaces the query's own instead of being merged: id and n go in, and one
  // parameter, id with the value 4, is left.
  query->PSSetParams(given.get());
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(vcl::VarToInt32(query->ParamByName(u"id")->Value()), 4);
}

// The database's one-call execution, on a database of the package's default session.
class DatabaseExecuteTest : public QueryTest {
 protected:
  // The base set-up runs first because form_ is used here. The database gets no session name,
  // which puts it in the default session.
  void SetUp() override {
    QueryTest::SetUp();
    default_database_ = vcl::New<TVlSqlDatabase>(form_);
    default_database_->SetName(u"Database2");
    default_database_->SetDatabaseName("DEF");
    default_database_->SetAliasName(u"DEMO");
    default_database_->SetLoginPrompt(false);
  }
  // Owned by form_, so the tests do not free it.
  TVlSqlDatabase* default_database_ = nullptr;
};

// Leading blanks must not hide the select. Execute returns the row count, the cursor is the handle
// of the query handed over, and that query arrives open on its row.
TEST_F(DatabaseExecuteTest, SelectHandsOverTheOpenQuery) {
  script_.Result("   SELECT * FROM t").Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS)).Row({"4"}).RowCount(1);
  WriteScript();
  void* cursor = nullptr;
  vcl::TDataSet* data_set = nullptr;
  EXPECT_EQ(default_database_->Execute(u"   SELECT * FROM t", nullptr, false, &cursor, &data_set), 1);
  auto* query = dynamic_cast<TVlQuery*>(data_set);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(cursor, query->Handle());
  EXPECT_EQ(query->FieldByName(u"ID")->AsInteger(), 4);
  // The query now belongs to the caller, who has to free it.
  vcl::Free(query);
}

TEST_F(DatabaseExecuteTest, StatementIsExecutedAndItsQueryFreed) {
  script_.Result("update t set name = name where id = ?").Param(1, SQL_INTEGER, 10, 0, 1).RowCount(1);
  script_.Result("update broken").Execute(SQL_ERROR, {{"42000", 7, "broken"}});
  WriteScript();
  vcl::TParams* params = vcl::New<vcl::TParams>(nullptr);
  params->CreateParam(vcl::ftInteger, u"id", vcl::ptInput)->SetValue(vcl::Variant(1));
  // With no cursor or dataset asked for, the result is just the row count. The parameter list
  // stays the caller's and is freed below.
  EXPECT_EQ(default_database_->Execute(u"update t set name = name where id = :id", params, false, nullptr, nullptr), 1);
  EXPECT_EQ(log_->Params(), std::vector<std::string>{"param 1 -16 4 10 0 4 01000000"});
  vcl::Free(params);
  // Also a select without a dataset to hand over is only executed.
  vcl::TDataSet* none = nullptr;
  // The place for a dataset is given, but the failing execution must leave it null, so the caller
  // has nothing to free.
  EXPECT_THROW(default_database_->Execute(u"update broken", nullptr, false, nullptr, &none), EVlSqlEngineError);
  EXPECT_EQ(none, nullptr);
}

// The binding of each execution, from the mock's log.
class QueryBindingTest : public QueryTest {
 protected:
  // The driver describes the markers of `sql` as `markers` (type, size).
  void Describe(const std::string& sql, const std::vector<std::pair<int16_t, uint64_t>>& markers) {
    MockScript& result = script_.Result(sql);
    // ODBC numbers parameters from 1, hence i + 1. This only adds to the script; WriteScript must
    // follow before a query uses it.
    for (size_t i = 0; i < markers.size(); ++i) result.Param(int(i + 1), markers[i].first, markers[i].second, 0, 1);
  }
  // `sql` prepared with `count` parameters p0, p1, ... and the log emptied.
  TVlQuery* PreparedQuery(const std::string& sql, int count) {
    TVlQuery* query = NewQuery(u"");
    // With parsing off, the "?" markers stay as written and no parameters are derived from them.
    // The loop below therefore makes them by hand, one for each marker.
    query->SetParamCheck(false);
    query->SQL()->SetText(vcl::FromAnsi(sql));
    for (int i = 0; i < count; ++i) query->Params()->CreateParam(vcl::ftUnknown, u"p" + vcl::IntToStr(int32_t(i)), vcl::ptInput);
    // Preparing before the tests set types and values shows that binding belongs to the execution.
    // Clearing the log then leaves just the calls made by ExecSQL.
    query->Prepare();
    log_->Clear();
    return query;
  }
};

// A longer text needs a larger block at a new address, so its parameter has to be bound again. The
// integer beside it keeps its block and its binding.
TEST_F(QueryBindingTest, GrownTextIsDescribedAndBoundAgain) {
  Describe("update t set name = ? where id = ?", {{SQL_VARCHAR, 10}, {SQL_INTEGER, 10}});
  WriteScript();
  TVlQuery* query = PreparedQuery("update t set name = ? where id = ?", 2);
  query->Params()->Items(0)->SetDataType(vcl::ftString);
  query->Params()->Items(0)->SetValue(vcl::Variant(u"ab"));
  query->Params()->Items(1)->SetDataType(vcl::ftInteger);
  query->Params()->Items(1)->SetValue(vcl::Variant(7));
  query->ExecSQL();
  EXPECT_EQ(log_->Count("SQLDescribeParam"), 2u);
  EXPECT_EQ(log_->Count("SQLBindParameter"), 2u);
  log_->Clear();
  query->Params()->Items(0)->SetValue(vcl::Variant(u"abcdef"));
  query->ExecSQL();
  EXPECT_EQ(CallsOf("SQLDescribeParam"), std::vector<std::string>{"SQLDescribeParam(1) = 0"});
  // The last argument is the block's size: the six characters of "abcdef" and one byte more make
  // 7. The column size of 10 is what the driver described and does not follow the value.
  EXPECT_EQ(CallsOf("SQLBindParameter"), std::vector<std::string>{"SQLBindParameter(1, 1, 1, 12, 10, 0, 7) = 0"});
  const std::vector<std::string> params = log_->Params();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0], "param 1 1 12 10 0 6 616263646566");
  // The second parameter was not bound again, yet the driver still reads 7 from the block it was
  // given at the first execution.
  EXPECT_EQ(params[1], "param 2 -16 4 10 0 4 07000000");
}

// For each type, checks the C type and block size passed to the driver, then the length cell and
// the leading bytes it finds on execution.
TEST_F(QueryBindingTest, ValueBlocksByType) {
  struct Case {
    vcl::TFieldType type;
    vcl::Variant value;
    int16_t sql_type;  // as described
    int16_t c_type;
    int32_t block;
    // The length cell as the driver sees it. For a null it is SQL_NULL_DATA, and the block's
    // content no longer matters. For fixed-size C types the driver ignores other lengths, which is
    // why a date can report 4 for a 6-byte structure.
    SQLLEN indicator;
    std::string bytes;  // the start of the block
  };
  // Most blocks have one byte more than the data: 2 + 1 for a word, 6 + 1 for the date structure,
  // 3 + 1 for "abc". A large integer travels as text, so it needs 21: up to 20 characters, as in
  // -9223372036854775808, and one more. The date bytes e807, 0200, 1d00 are 2024, 2 and 29, low
  // byte first.
  const Case cases[] = {
      {vcl::ftWord, vcl::Variant(5), SQL_SMALLINT, SQL_C_USHORT, 3, 2, "0500"},
      {vcl::ftSmallint, vcl::Variant(-2), SQL_SMALLINT, SQL_C_SSHORT, 3, 2, "feff"},
      {vcl::ftInteger, vcl::Null(), SQL_INTEGER, SQL_C_SLONG, 5, SQL_NULL_DATA, ""},
      {vcl::ftBCD, vcl::Variant(12345.678), SQL_DECIMAL, SQL_C_CHAR, 68, 9, "31323334352e363738"},
      {vcl::ftLargeint, vcl::Variant(int64_t{9000000000}), SQL_BIGINT, SQL_C_CHAR, 21, 10, "39303030303030303030"},
      {vcl::ftDate, vcl::Variant(vcl::EncodeDate(2024, 2, 29)), SQL_TYPE_DATE, SQL_C_TYPE_DATE, 7, 4, "e80702001d00"},
      {vcl::ftBoolean, vcl::Variant(true), SQL_BIT, SQL_C_DEFAULT, 3, 2, "01"},
      {vcl::ftMemo, vcl::Variant(u"abc"), SQL_LONGVARCHAR, SQL_C_CHAR, 4, 3, "616263"},
  };
  // A statement of its own for each case, described as the case says.
  const auto sql_of = [](size_t index) { return "insert into t" + std::to_string(index) + " values (?)"; };
  // All statements are described first, since the script is written once and then serves the whole
  // loop.
  for (size_t i = 0; i < std::size(cases); ++i) Describe(sql_of(i), {{cases[i].sql_type, 10}});
  WriteScript();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(int(c.type));
    TVlQuery* query = PreparedQuery(sql_of(i), 1);
    vcl::TParam* param = query->Params()->Items(0);
    param->SetDataType(c.type);
    param->SetValue(c.value);
    query->ExecSQL();
    const std::string bind = "SQLBindParameter(1, 1, " + std::to_string(c.c_type) +
                             ", " + std::to_string(c.sql_type) + ", 10, 0, " + std::to_string(c.block) + ") = 0";
    EXPECT_EQ(CallsOf("SQLBindParameter"), std::vector<std::string>{bind});
    const std::vector<std::string> params = log_->Params();
    ASSERT_EQ(params.size(), 1u);
    const std::string logged = "param 1 " + std::to_string(c.c_type) + " " + std::to_string(c.sql_type) + " 10 0 " +
                               std::to_string(c.indicator) + " " + c.bytes;
    // Only the beginning is compared, because the log may show more bytes than the case lists: the
    // boolean has a length of 2 but just its first byte is given, and the null lists none.
    EXPECT_EQ(params[0].substr(0, logged.size()), logged);
    vcl::Free(query);
    log_->Clear();
  }
}

}  // namespace
}  // namespace vlsql
