// The SQL dataset and its cached cursor manager over the mock driver: opening, the
// manager's moves, the statements that write changes back (from the driver's log),
// field data, filters, cached updates and the trace.
#include "components/sql/sql_dataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/sql/cached_cursor_manager.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/mock_form_test.h"
#include "components/sql/testing/mock_log.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/mock_script.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/testing/test_sql_dataset.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/exceptions.h"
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
using testing::MockValue;
using testing::TExecutingSqlDataSet;
using testing::TTestSqlDataSet;

// Runs the dataset against a scripted ODBC driver and compares its fields, its state and the
// logged driver calls with fixed expectations. A test describes results in script_, keyed by SQL
// text, and the fixture's Open writes them to the script file before it opens the dataset. Written
// then turns log_ into statement texts with parameter bytes in hex, the form Hex gives to expected
// strings. Tests clear log_ just before the step they check, so that earlier calls do not count.
// The trace tests read the audit file instead.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An update object that records the kinds it is applied with.
class TRecordingUpdateObject : public TVlDataSetUpdateObject {
 public:
  vcl::TDataSet* GetDataSet() override { return data_set_; }
  void SetDataSet(vcl::TDataSet* value) override { data_set_ = value; }
  vcl::TStrings* GetSQL(vcl::TUpdateKind) override { return nullptr; }
  // Sends no SQL, so a statement logged while updates are applied must have come from the
  // dataset's own path. The order of the kinds is the order of the calls.
  void Apply(vcl::TUpdateKind kind) override { kinds.push_back(kind); }

  std::vector<vcl::TUpdateKind> kinds;

 private:
  vcl::TDataSet* data_set_ = nullptr;
};

// The mock form's database and the datasets the tests make on it.
class SqlDataSetTest : public testing::MockFormTest {
 protected:
  // The form owns the dataset, and its name shows up in error messages. Names must be unique
  // within one owner, so a test with two datasets gives the second its own name. Nothing is opened
  // here, which leaves the test free to set properties first.
  template <class DataSet = TTestSqlDataSet>
  DataSet* NewDataSet(const std::string& sql, const char16_t* name = u"Query1") {
    auto* data_set = vcl::New<DataSet>(form_);
    data_set->SetName(name);
    data_set->SetSessionName("S1");
    data_set->SetDatabaseName("DB");
    data_set->SqlText = sql;
    return data_set;
  }
  // The script as it stands, then the dataset opened.
  template <class DataSet>
  void Open(DataSet* data_set) {
    // The driver takes its answers from the file, so results added to script_ later are not in it
    // until the next write.
    script_.Write(script_file_);
    data_set->Open();
  }
  // Table t: ID, NAME, MEMO with (1, 'O''Brien', 'memo one') and (2, 'Bob', NULL).
  MockScript& TableT(const char* sql = "select * from t") {
    // Returns the script, so that a call such as Row, Fetch or Execute chained to it extends this
    // result. MEMO is a long column: the write-back conditions the tests expect compare ID and
    // NAME but leave MEMO out.
    script_.Result(sql)
        .Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS))
        .Column(MockColumn("NAME", SQL_VARCHAR, 10, 0, SQL_NULLABLE))
        .Column(MockColumn("MEMO", SQL_LONGVARCHAR, 1000, 0, SQL_NULLABLE))
        .Row({"1", "O'Brien", MockValue::Long("memo one")})
        .Row({"2", "Bob", MockValue::Null()});
    return script_;
  }
  // Every count answers `count`.
  void Counts(const char* count) {
    // The text is a pattern here, so the parentheses and the star are escaped to stand for
    // themselves. It fits a count on whatever table and condition, and a count of 1 is what lets
    // an edit go on.
    script_.Result("^SELECT COUNT\\(\\*\\) FROM .*", true).Column(MockColumn("C", SQL_INTEGER, 10, 0, 1)).Row({count});
  }
  // The statements run, each as its text and its parameters' bytes: `TEXT | hex hex`.
  std::vector<std::string> Statements() const {
    std::vector<std::string> statements;
    std::string prepared;
    for (const std::string& line : log_->Lines()) {
      const bool direct = line.rfind("SQLExecDirect(", 0) == 0;
      // A prepared text is kept until it is executed. A statement that is prepared but not run is
      // therefore not listed, and one that is run twice is listed twice.
      if (line.rfind("SQLPrepare(", 0) == 0) prepared = Unquoted(line);
      if (direct || line.rfind("SQLExecute(", 0) == 0) statements.push_back(direct ? Unquoted(line) : prepared);
      // Parameter lines belong to the statement listed last. Only the last word, the value's
      // bytes, is taken: the first value follows a bar, later ones a space, as in "TEXT | 01000000
      // 58".
      if (line.rfind("  param ", 0) == 0 && !statements.empty()) {
        const size_t last = line.rfind(' ');
        statements.back() += (statements.back().find(" | ") == std::string::npos ? " | " : " ") + line.substr(last + 1);
      }
    }
    return statements;
  }
  static std::string Unquoted(const std::string& line) {
    // The text lies between the first comma, space and quote and the last quote that is followed
    // by a parenthesis and an equals sign. Searching for the end from the back steps over similar
    // characters inside the SQL.
    const size_t start = line.find(", \"") + 3;
    const size_t end = line.rfind("\") = ");
    std::string text;
    for (size_t i = start; i < end; ++i) {
      // Drops the backslash of an escape and keeps the character after it, so \"ID\" in the log
      // becomes "ID".
      if (line[i] == '\\' && i + 1 < end) ++i;
      text += line[i];
    }
    return text;
  }
  // The statements after the dataset's own.
  std::vector<std::string> Written() const {
    std::vector<std::string> all = Statements();
    // The comparison is case-sensitive: the datasets' own texts begin with a lower-case select,
    // the statements written back with SELECT. A log cleared after opening therefore loses nothing
    // here.
    if (!all.empty() && all.front().rfind("select", 0) == 0) all.erase(all.begin());
    return all;
  }
};

TEST_F(SqlDataSetTest, OpeningDescribesTheFields) {
  MockColumn read_only("RO", SQL_INTEGER, 10, 0, SQL_NULLABLE);
  read_only.updatable = SQL_ATTR_READONLY;
  read_only.table = "prices";
  MockColumn serial("SERIAL", SQL_INTEGER, 10, 0, SQL_NULLABLE);
  // The column is a plain integer by its SQL type. This flag alone makes its field definition an
  // ftAutoInc of size 0.
  serial.auto_unique = 1;
  script_.Result("select prices")
      .Column(MockColumn("PRICE", SQL_INTEGER, 10, 0, SQL_NULLABLE))
      .Column(MockColumn("PRICE", SQL_INTEGER, 10, 0, SQL_NULLABLE))
      .Column(MockColumn("PRICE", SQL_INTEGER, 10, 0, SQL_NO_NULLS))
      .Column(read_only)
      .Column(serial)
      .Column(MockColumn("AMOUNT", SQL_DECIMAL, 0, 0, SQL_NULLABLE))
      .Row({"1", "2", "3", "4", "5", "6.5"});
  auto* data_set = NewDataSet("select prices");
  Open(data_set);
  vcl::TFieldDefs* defs = data_set->FieldDefs();
  ASSERT_EQ(defs->Count(), 6);
  EXPECT_EQ(defs->Items(0)->Name(), u"PRICE");
  // Repeated names get a number from the second column on. PRICE_2 is thus the third column, the
  // one that allows no nulls and holds 3, which the checks on Required and on the value rely on.
  EXPECT_EQ(defs->Items(1)->Name(), u"PRICE_1");
  EXPECT_EQ(defs->Items(2)->Name(), u"PRICE_2");
  EXPECT_FALSE(data_set->FieldByName(u"PRICE_1")->Required());
  EXPECT_TRUE(data_set->FieldByName(u"PRICE_2")->Required());
  EXPECT_TRUE(data_set->FieldByName(u"RO")->ReadOnly());
  EXPECT_FALSE(data_set->FieldByName(u"PRICE")->ReadOnly());
  EXPECT_EQ(defs->Items(4)->DataType(), vcl::ftAutoInc);
  EXPECT_EQ(defs->Items(4)->Size(), 0);
  EXPECT_EQ(defs->Items(5)->DataType(), vcl::ftBCD);
  // The driver describes AMOUNT with a precision of 0, and the definition is expected to hold 8 in
  // its place.
  EXPECT_EQ(defs->Items(5)->Precision(), 8);
  EXPECT_EQ(data_set->FieldByName(u"PRICE_2")->AsInteger(), 3);
}

TEST_F(SqlDataSetTest, WithoutAHandleOpeningAndDescribingFail) {
  auto* data_set = NewDataSet("");
  script_.Write(script_file_);
  try {
    data_set->Open();
    FAIL() << "opened";
  } catch (const vl::ENoResultSet& error) {
    // A search limited to position 0 matches at the very start only, so the cause has to lead the
    // message, while the component and its owner may follow later in it.
    EXPECT_EQ(error.Message().rfind(u"Error creating cursor handle. ", 0), 0u);
    EXPECT_NE(error.Message().find(u"Component is Query1, owned by Form1"), std::u16string::npos);
  }
  EXPECT_FALSE(data_set->Active());
  // Asking for the columns directly takes another path than opening, with a message of its own.
  EXPECT_NE(MessageOf([&] { data_set->GetColumns(); }).find(u"Can not create a handle"), std::u16string::npos);
}

TEST_F(SqlDataSetTest, ExecutionInformationDecidesTheOpenAndTheCursor) {
  const struct {
    const char* state;
    bool opens;
    // Each state arrives with SQL_SUCCESS_WITH_INFO, so it is the state that decides. The first
    // two leave the cursor dynamic, 01000 and HY000 turn it static, and 42000 fails the open
    // although the return code is a success. The cursor listed for 42000 is not compared.
    vl::TVlEngineCursor cursor;
  } cases[] = {{"01S02", true, vl::ecDynamic},
               {"01001", true, vl::ecDynamic},
               {"01000", true, vl::ecStatic},
               {"HY000", true, vl::ecStatic},
               {"42000", false, vl::ecDynamic}};
  for (const auto& c : cases) {
    // A new script replaces results and driver information alike, so the version has to be given
    // again with it.
    script_ = MockScript();
    script_.Info(SQL_DBMS_VER, "7.94.253");
    TableT().Execute(SQL_SUCCESS_WITH_INFO, {{c.state, 1, "note"}});
    auto* data_set = NewDataSet("select * from t");
    if (c.opens) {
      Open(data_set);
      EXPECT_TRUE(data_set->Active()) << c.state;
      EXPECT_EQ(data_set->EngineCursor(), c.cursor) << c.state;
    } else {
      // Written apart from the open, so that the expected exception can only come from the
      // dataset.
      script_.Write(script_file_);
      EXPECT_THROW(data_set->Open(), EVlSqlEngineError) << c.state;
    }
    // Frees the name Query1 for the next pass. Closing the database makes that pass connect anew
    // under its own script.
    vcl::Free(data_set);
    database_->Close();
  }
}

TEST_F(SqlDataSetTest, CursorAttributesReadBackSetTheCursorAndModifiability) {
  // The dataset starts with ecDynamic, so ecStatic after the open shows that the type was read
  // back from the statement and not just kept from the request.
  TableT().CursorType(SQL_CURSOR_STATIC);
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  EXPECT_EQ(data_set->EngineCursor(), vl::ecStatic);
  EXPECT_TRUE(data_set->CanModify());
  data_set->Close();
  script_.Concurrency(SQL_CONCUR_READ_ONLY);
  // The changed script is meant for a new connection, so the database is closed before the dataset
  // opens again.
  database_->Close();
  Open(data_set);
  EXPECT_FALSE(data_set->CanModify());
  data_set->Close();
  // The cursor is still read-only. An update object together with cached updates makes the dataset
  // modifiable all the same, because changes then do not go through the cursor.
  auto* update = vcl::New<TRecordingUpdateObject>(form_);
  data_set->SetUpdateObject(update);
  data_set->SetCachedUpdates(true);
  data_set->Open();
  EXPECT_TRUE(data_set->CanModify());
}

TEST_F(SqlDataSetTest, DynamicCursorsAreNotBuiltYet) {
  TableT();
  auto* data_set = NewDataSet("select * from t");
  data_set->SetCursorType(vl::ctDynamic);
  script_.Write(script_file_);
  EXPECT_THROW(data_set->Open(), vcl::EAbstractError);
}

TEST_F(SqlDataSetTest, CachedManagerOverAnEmptyResult) {
  // Columns without a row: the result can be described and opened, but there is nothing to stand
  // on.
  script_.Result("select none").Column(MockColumn("ID", SQL_INTEGER, 10, 0, 1));
  auto* data_set = NewDataSet("select none");
  Open(data_set);
  TVlSQLCursorManager* manager = data_set->CursorManager();
  // An empty result is left at the side the move heads for: MoveFirst runs off the end, MoveLast
  // off the beginning.
  EXPECT_EQ(manager->MoveFirst(), vcl::grEOF);
  EXPECT_EQ(manager->MoveLast(), vcl::grBOF);
  EXPECT_EQ(manager->GetCurrent(data_set->ActiveRecordBuffer()), vcl::grEOF);
  EXPECT_EQ(manager->RecordCount(), 0);
  EXPECT_EQ(data_set->RecordCount(), 0);
  EXPECT_TRUE(data_set->Eof());
}

TEST_F(SqlDataSetTest, CachedRowsHaveSerialBookmarksAndPositions) {
  TableT().Row({"3", "Cy", MockValue::Null()});
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  EXPECT_EQ(data_set->RecordCount(), 3);
  std::vector<int32_t> bookmarks;
  while (!data_set->Eof()) {
    const vcl::TBookmark bookmark = data_set->GetBookmark();
    int32_t value = 0;
    // A bookmark is four bytes holding the row's serial number, copied out because the byte buffer
    // need not be aligned for an integer.
    std::memcpy(&value, bookmark.data(), sizeof value);
    bookmarks.push_back(value);
    data_set->Next();
  }
  EXPECT_EQ(bookmarks, (std::vector<int32_t>{1, 2, 3}));
  // Bookmarks built by hand, low byte first. No row has the number 7, so the comparison must work
  // on the values without looking for the rows: 3 against 7 gives -1.
  const vcl::TBookmark three = {3, 0, 0, 0};
  const vcl::TBookmark seven = {7, 0, 0, 0};
  EXPECT_EQ(data_set->CompareBookmarks(three, seven), -1);
  EXPECT_EQ(data_set->CompareBookmarks(seven, three), 1);
  EXPECT_EQ(data_set->CompareBookmarks(three, three), 0);

  data_set->First();
  EXPECT_EQ(data_set->RecNo(), 1);
  data_set->Next();
  EXPECT_EQ(data_set->RecNo(), 2);  // the first read of row 2
  // Positions run from 1 to 3. Both 0 and 4 fall outside and are ignored without an error, so the
  // dataset stays on row 2.
  data_set->SetRecNo(0);
  data_set->SetRecNo(4);
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 2);
  data_set->First();
  data_set->SetRecNo(3);
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_EQ(data_set->RecNo(), 3);

  EXPECT_TRUE(data_set->IsSequenced());
  // Positions and rows match one to one only while no filter can hide rows and no journal can add
  // or remove them, so either setting ends the sequenced state.
  data_set->SetFiltered(true);
  EXPECT_FALSE(data_set->IsSequenced());
  data_set->SetFiltered(false);
  data_set->Close();
  data_set->SetCachedUpdates(true);
  data_set->Open();
  EXPECT_FALSE(data_set->IsSequenced());
}

TEST_F(SqlDataSetTest, AFailingFetchFailsTheOpen) {
  // The third fetch fails, yet showing the first row would not need it. The error comes out of
  // Open because the cached manager reads the result through while it opens.
  TableT().Row({"3", "Cy", MockValue::Null()}).Fetch(3, SQL_ERROR, {{"HY000", 7, "Row three is unreadable"}});
  auto* data_set = NewDataSet("select * from t");
  EXPECT_NE(MessageOf([&] { Open(data_set); }).find(u"Row three is unreadable"), std::u16string::npos);
  EXPECT_FALSE(data_set->Active());
}

TEST_F(SqlDataSetTest, EditAndPostCountThenUpdateWithBoundValues) {
  TableT();
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  log_->Clear();
  data_set->Edit();
  // The number 1 as four bytes, low byte first, the way the log shows a bound integer.
  const std::string id1 = "01000000";
  const std::string obrien = Hex("O'Brien");
  EXPECT_EQ(Written(), (std::vector<std::string>{"SELECT COUNT(*) FROM T WHERE \"ID\" = ? AND \"NAME\" = ? | " + id1 +
                                                 " " + obrien}));
  const std::vector<std::string> params = log_->Params();
  ASSERT_EQ(params.size(), 2u);
  // The column's type and size from the description (12 is SQL_VARCHAR, then 10 and 0) and the 7
  // bytes of the value. The apostrophe travels as a bound byte, so it needs no escaping in the
  // SQL.
  EXPECT_EQ(params[1], "param 2 1 12 10 0 7 " + obrien);
  log_->Clear();
  data_set->FieldByName(u"NAME")->SetAsString(u"X");
  data_set->Post();
  // SET takes the new values and WHERE the values before the edit, so the parameters are 1 and X,
  // then 1 and O'Brien. The count ran at Edit, and Post does not repeat it.
  EXPECT_EQ(Written(), (std::vector<std::string>{"UPDATE T SET \"ID\" = ?, \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ? | " +
                                                 id1 + " " + Hex("X") + " " + id1 + " " + obrien}));
  EXPECT_EQ(log_->Count("SQLRowCount"), 1u);
  EXPECT_EQ(data_set->FieldByName(u"NAME")->AsString(), u"X");
}

TEST_F(SqlDataSetTest, NullValuesStayTextInTheStatements) {
  script_.Result("select * from t")
      .Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NULLABLE))
      .Column(MockColumn("NAME", SQL_VARCHAR, 10, 0, SQL_NULLABLE))
      .Row({"1", MockValue::Null()})
      .Row({MockValue::Null(), "N"});
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  log_->Clear();
  // Nothing is changed between Edit and Post, and the UPDATE is sent all the same with both
  // columns in it.
  data_set->Edit();
  data_set->Post();
  data_set->Next();
  data_set->Edit();
  data_set->Post();
  // A comparison with a null parameter is not true for any row in SQL, so a null becomes IS NULL
  // in the condition and NULL in the assignment. It takes no marker: the first UPDATE binds just
  // the two ID values, the second the two names.
  EXPECT_EQ(Written(), (std::vector<std::string>{
                           "SELECT COUNT(*) FROM T WHERE \"ID\" = ? AND \"NAME\" IS NULL | 01000000",
                           "UPDATE T SET \"ID\" = ?, \"NAME\" = NULL WHERE \"ID\" = ? AND \"NAME\" IS NULL | 01000000 01000000",
                           "SELECT COUNT(*) FROM T WHERE \"ID\" IS NULL AND \"NAME\" = ? | " + Hex("N"),
                           "UPDATE T SET \"ID\" = NULL, \"NAME\" = ? WHERE \"ID\" IS NULL AND \"NAME\" = ? | " + Hex("N") +
                               " " + Hex("N")}));
}

TEST_F(SqlDataSetTest, InsertsLeaveNullsOutSendBlobsAtExecutionAndCancelsSendNothing) {
  TableT();
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  log_->Clear();
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(5);
  data_set->Post();
  // NAME and MEMO are null and are left out of the column list. No count comes first, as there is
  // no stored row to check.
  EXPECT_EQ(Written(), (std::vector<std::string>{"INSERT INTO T (\"ID\") VALUES (?) | 05000000"}));
  // Insert puts the new row in front of the current one, here the first, so it takes position 1
  // and the other two move down.
  EXPECT_EQ(data_set->RecNo(), 1);
  EXPECT_EQ(data_set->RecordCount(), 3);

  log_->Clear();
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(6);
  // The index counts from 0, so 2 is MEMO. The bytes are given to the manager directly, after
  // Insert has begun the row they belong to.
  data_set->CursorManager()->SetInsertBlob(2, {'a', 'b', 'c'});
  data_set->Post();
  EXPECT_EQ(log_->Calls("SQLPrepare"),
            (std::vector<std::string>{log_->Calls("SQLPrepare", "INSERT INTO T (\\\"ID\\\", \\\"MEMO\\\") VALUES (?, ?)")}));
  // The comparison above would also hold for two empty lists. The count makes sure that one INSERT
  // was really prepared.
  ASSERT_EQ(log_->Count("SQLPrepare"), 1u);
  const std::vector<std::string> binds = log_->Calls("SQLBindParameter");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[1].find("(stmt"), std::string::npos);
  const std::vector<std::string> params = log_->Params();
  ASSERT_EQ(params.size(), 2u);
  // The bind carries no data: SQL_DATA_AT_EXEC as its length tells the driver to ask for the value
  // during execution. It then arrives through SQLPutData as three bytes, 616263 for abc.
  EXPECT_EQ(params[1].rfind("param 2 1 -1 0 0 " + std::to_string(SQL_DATA_AT_EXEC), 0), 0u) << params[1];
  EXPECT_EQ(log_->Calls("SQLPutData"), (std::vector<std::string>{log_->Calls("SQLPutData", ", 3, 616263)")}));
  EXPECT_EQ(log_->Count("SQLPutData"), 1u);

  log_->Clear();
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(7);
  data_set->Cancel();
  EXPECT_TRUE(Written().empty());
  // The two rows of the table and the two posted inserts. The cancelled row leaves no trace in the
  // store.
  EXPECT_EQ(data_set->RecordCount(), 4);
}

TEST_F(SqlDataSetTest, DeleteAfterACancelledEditUsesTheDeletedRow) {
  TableT();
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  // The edit prepares its conditions from row 1, and Cancel leaves without using them. The delete
  // must build new ones from row 2, or it would remove the wrong row.
  data_set->Edit();
  data_set->Cancel();
  data_set->Next();
  log_->Clear();
  data_set->Delete();
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"DELETE FROM T WHERE \"ID\" = ? AND \"NAME\" = ? | 02000000 " + Hex("Bob")}));
  EXPECT_EQ(data_set->RecordCount(), 1);
  // The deleted row was the last, so the dataset falls back to the row before it.
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 1);
}

TEST_F(SqlDataSetTest, ColumnNamesAreQuotedAndTableNamesChecked) {
  script_.Result("select * from t").Column(MockColumn("a\"b", SQL_INTEGER, 10, 0, 1)).Row({"4"});
  // Both results are scripted before the first open, because the second dataset opens without
  // another write of the file.
  TableT("select * from A,B");
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  log_->Clear();
  data_set->Edit();
  // A quote inside a column name is doubled within the quoted name, so a"b becomes "a""b". The
  // table name is taken from the dataset's own text and shows up in capitals.
  EXPECT_EQ(Written(), (std::vector<std::string>{"SELECT COUNT(*) FROM T WHERE \"a\"\"b\" = ? | 04000000"}));
  data_set->Cancel();
  auto* joined = NewDataSet("select * from A,B", u"Query2");
  joined->Open();
  log_->Clear();
  // Reading from two tables is fine, but a change needs a single target. The edit fails before a
  // statement is sent and leaves the dataset browsing.
  EXPECT_NE(MessageOf([&] { joined->Edit(); }).find(u"Cannot determine table name"), std::u16string::npos);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(joined->State(), vcl::dsBrowse);
}

TEST_F(SqlDataSetTest, CountsAndRowCountsOtherThanOneFailTheChange) {
  TableT();
  script_.Result("^SELECT COUNT\\(\\*\\) FROM T WHERE .*", true)
      .Column(MockColumn("C", SQL_INTEGER, 10, 0, 1))
      .Row({"2"});
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  EXPECT_NE(MessageOf([&] { data_set->Edit(); }).find(u"Multiple records found, but only one was expected"),
            std::u16string::npos);
  EXPECT_EQ(data_set->State(), vcl::dsBrowse);
  EXPECT_EQ(data_set->CursorManager()->InitUpdate(), 0);

  script_ = MockScript();
  script_.Info(SQL_DBMS_VER, "7.94.253");
  TableT();
  Counts("1");
  // The counts now answer 1, so the changes pass the first check and fail on the second: the
  // number of rows the statement itself reports, 0 for the DELETE and 2 for the UPDATE.
  script_.Result("^DELETE FROM .*", true).RowCount(0);
  script_.Result("^UPDATE .*", true).RowCount(2);
  data_set->Close();
  database_->Close();
  Open(data_set);
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetAsString(u"Y");
  EXPECT_NE(MessageOf([&] { data_set->Post(); }).find(u"Multiple records found, but only one was expected"),
            std::u16string::npos);
  // The failed Post leaves the dataset in its edit, so Cancel is needed to bring back the old name
  // before the next step.
  data_set->Cancel();
  EXPECT_EQ(data_set->FieldByName(u"NAME")->AsString(), u"O'Brien");
  EXPECT_NE(MessageOf([&] { data_set->Delete(); }).find(u"No records found"), std::u16string::npos);
  // A DELETE that hit no row must not remove the row from the store either.
  EXPECT_EQ(data_set->RecordCount(), 2);
}

TEST_F(SqlDataSetTest, FieldWritesNeedAnEditAndAWritableField) {
  TableT();
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  Open(data_set);
  EXPECT_NE(MessageOf([&] { data_set->FieldByName(u"ID")->SetAsInteger(3); }).find(u"Dataset not in edit or insert mode"),
            std::u16string::npos);
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetReadOnly(true);
  EXPECT_NE(MessageOf([&] { data_set->FieldByName(u"NAME")->SetAsString(u"Z"); }).find(u"Field 'NAME' cannot be modified"),
            std::u16string::npos);
  int calls = 0;
  // The handler leaves its flag alone, and that stops the write: the field still reads 1
  // afterwards. Installing a handler thus blocks writes until it sets the flag to true, as the
  // next one does.
  data_set->SetOnSetField([&](vcl::TField*, const void*, bool&) { ++calls; });
  data_set->FieldByName(u"ID")->SetAsInteger(9);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 1);
  data_set->SetOnSetField([&](vcl::TField*, const void*, bool& go_on) { go_on = true; });
  data_set->FieldByName(u"ID")->SetAsInteger(9);
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 9);
}

TEST_F(SqlDataSetTest, CalculatedFieldsLiveBehindTheColumnsAndOnlyInTheirStates) {
  TableT();
  auto* data_set = NewDataSet("select * from t");
  auto add = [&](auto* field, const char16_t* name) {
    field->SetFieldName(name);
    field->SetDataSet(data_set);
    return field;
  };
  // Fields added before the open take the place of those made from the description. MEMO gets none
  // here, though it is still a column of the result.
  add(vcl::New<vcl::TIntegerField>(data_set), u"ID");
  add(vcl::New<vcl::TStringField>(data_set), u"NAME")->SetSize(10);
  vcl::TField* twice = add(vcl::New<vcl::TIntegerField>(data_set), u"TWICE");
  twice->SetFieldKind(vcl::fkCalculated);
  data_set->OnCalcFields = [&](vcl::TDataSet*) { twice->SetAsInteger(data_set->FieldByName(u"ID")->AsInteger() * 2); };
  std::vector<bool> null_while_filtering;
  data_set->SetOnFilterRecord([&](vcl::TDataSet*, bool& accept) {
    // The filter runs before the calculated values are worked out, so a calculated field reads as
    // null there, and a filter cannot depend on one.
    null_while_filtering.push_back(twice->IsNull());
    accept = true;
  });
  data_set->SetFiltered(true);
  Open(data_set);
  EXPECT_EQ(twice->AsInteger(), 2);
  // Calculated values follow the column area, each at its field's offset: one byte that is 1 when
  // a value is present, then the value itself. For ID 1 that is the byte 1 and the integer 2.
  const uint8_t* calculated = data_set->ActiveRecordBuffer() + data_set->RecordSizeOfColumns() + twice->Offset();
  EXPECT_EQ(calculated[0], 1);
  int32_t value = 0;
  std::memcpy(&value, calculated + 1, sizeof value);
  EXPECT_EQ(value, 2);
  data_set->Next();
  EXPECT_EQ(twice->AsInteger(), 4);
  // Without a filter call the comparison below would hold for two empty lists.
  ASSERT_FALSE(null_while_filtering.empty());
  EXPECT_EQ(null_while_filtering, std::vector<bool>(null_while_filtering.size(), true));
}

TEST_F(SqlDataSetTest, FilteredMovesSkipRejectedRows) {
  TableT().Row({"3", "Cy", MockValue::Null()});
  auto* data_set = NewDataSet("select * from t");
  data_set->SetOnFilterRecord([](vcl::TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"ID")->AsInteger() != 1;
  });
  data_set->SetFiltered(true);
  Open(data_set);
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 2);
  data_set->Last();
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 3);
  data_set->First();
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 2);
  // Row 1 is rejected, so there is no accepted row before row 2. The move reports the beginning
  // and leaves the dataset where it was.
  data_set->Prior();
  EXPECT_TRUE(data_set->Bof());
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 2);
}

TEST_F(SqlDataSetTest, AppliedCachedUpdatesRunInJournalOrder) {
  TableT();
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  data_set->SetCachedUpdates(true);
  Open(data_set);
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetAsString(u"A");
  data_set->Post();
  data_set->Next();
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetAsString(u"B");
  data_set->Post();
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(8);
  data_set->Post();
  // Cleared after the last Post, so whatever is listed was sent by ApplyUpdates. That includes the
  // counts, which run once per edited row, directly before its UPDATE.
  log_->Clear();
  data_set->ApplyUpdates();
  std::vector<std::string> texts;
  for (const std::string& statement : Written()) texts.push_back(statement.substr(0, statement.find(" | ")));
  // The journal holds the insert before the edits.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "INSERT INTO T (\"ID\") VALUES (?)",
                       "SELECT COUNT(*) FROM T WHERE \"ID\" = ? AND \"NAME\" = ?",
                       "UPDATE T SET \"ID\" = ?, \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ?",
                       "SELECT COUNT(*) FROM T WHERE \"ID\" = ? AND \"NAME\" = ?",
                       "UPDATE T SET \"ID\" = ?, \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ?"}));
}

TEST_F(SqlDataSetTest, CachedModeMovesOverTheRowsAndTheJournal) {
  TableT().Row({"3", "Cy", MockValue::Null()});
  Counts("1");
  auto* data_set = NewDataSet("select * from t");
  data_set->SetCachedUpdates(true);
  Open(data_set);
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetAsString(u"A");
  data_set->Post();
  data_set->Last();
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 3);
  data_set->First();
  // Made on row 1, so the new row stands in front of it and the walk below meets 8, 1, 2, 3. Last
  // must still end on the stored row 3, although a journal row now exists.
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(8);
  data_set->Post();
  data_set->Last();
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 3);
  std::vector<int32_t> ids;
  for (data_set->First(); !data_set->Eof(); data_set->Next()) ids.push_back(data_set->FieldByName(u"ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int32_t>{8, 1, 2, 3}));
  // The walk ended because Next found nothing further. The dataset then still stands on the last
  // row, so its fields stay readable.
  EXPECT_EQ(data_set->FieldByName(u"NAME")->AsString(), u"Cy");
}

TEST_F(SqlDataSetTest, AnUpdateObjectAppliesCachedUpdatesWithoutStatements) {
  TableT();
  auto* data_set = NewDataSet("select * from t");
  auto* update = vcl::New<TRecordingUpdateObject>(form_);
  data_set->SetUpdateObject(update);
  // Setting the object also fills in its link back to the dataset, and setting null at the end of
  // the test clears that link again.
  EXPECT_EQ(update->GetDataSet(), data_set);
  data_set->SetCachedUpdates(true);
  Open(data_set);
  data_set->Edit();
  data_set->FieldByName(u"NAME")->SetAsString(u"A");
  data_set->Post();
  data_set->Insert();
  data_set->FieldByName(u"ID")->SetAsInteger(8);
  data_set->Post();
  // The insert has shifted the positions, so the row to delete is looked up by its ID.
  data_set->First();
  while (!data_set->Eof() && data_set->FieldByName(u"ID")->AsInteger() != 2) data_set->Next();
  ASSERT_FALSE(data_set->Eof());
  data_set->Delete();
  log_->Clear();
  data_set->ApplyUpdates();
  EXPECT_TRUE(Written().empty());
  // In the journal's order, as the statements are.
  EXPECT_EQ(update->kinds, (std::vector<vcl::TUpdateKind>{vcl::ukInsert, vcl::ukModify, vcl::ukDelete}));
  data_set->SetUpdateObject(nullptr);
  EXPECT_EQ(update->GetDataSet(), nullptr);
}

TEST_F(SqlDataSetTest, ADataSetWithoutWriteBackTextCannotEdit) {
  TableT();
  auto* data_set = NewDataSet<TExecutingSqlDataSet>("select * from t");
  Open(data_set);
  // This class gives no write-back text, so the request for one raises EInvalidCast. Opening does
  // not ask for it, which is why reading works and the first edit is what fails.
  EXPECT_THROW(data_set->Edit(), vcl::EInvalidCast);
  EXPECT_EQ(data_set->State(), vcl::dsBrowse);
}

// The trace file written while `action` runs with `set_switch` on.
std::string Traced(void (*set_switch)(bool), const std::function<void()>& action) {
  // The trace goes to VlAudit.xml in the current directory. Working in a new folder makes sure
  // that the file holds this run alone. The directory belongs to the whole process, so it is put
  // back before the file is read.
  const std::string folder = MockOdbcEnvironment::NextFile("trace");
  std::filesystem::create_directory(folder);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  set_switch(true);
  action();
  set_switch(false);
  std::filesystem::current_path(before);
  std::ifstream in(folder + "/VlAudit.xml", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The position of each of `texts` in `trace`, each after the one before; npos when missing.
size_t InOrder(const std::string& trace, std::initializer_list<std::string> texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    // The search goes on from the start of the last hit, not from its end. Two equal texts in a
    // row would match the same place, so the lists put another text between them.
    at = trace.find(text, at);
    if (at == std::string::npos) return at;
  }
  return at;
}

TEST_F(SqlDataSetTest, ReadsAreTracedWithTheirState) {
  TableT();
  auto* data_set = NewDataSet("select * from t");
  const std::string trace = Traced(vl::SetDiagnoseGetRecord, [&] { Open(data_set); });
  const size_t open = trace.find("<diag type=\"getRecord\" meth=\"TVlSQLDataSet.VlGetRecord\">");
  ASSERT_NE(open, std::string::npos) << trace;
  const size_t first = trace.find("<dump count=\"1\">", open);
  const size_t second = trace.find("<dump count=\"2\">", first);
  // A search that starts at npos finds nothing, so checking the second dump covers the first one
  // too.
  ASSERT_NE(second, std::string::npos) << trace;
  EXPECT_NE(trace.find("</diag>", second), std::string::npos);
  for (const char* name : {"result", "origGetMode", "getMode", "accept", "FFirstRecord", "FLastRecord",
                           "FCursorManager.state", "FCursorManager.RecNo", "currentRecord"}) {
    EXPECT_NE(trace.find(std::string("<state name=\"") + name + "\" val=", first), std::string::npos) << name;
  }
  EXPECT_NE(trace.find("<state name=\"FCursorManager.RecNo\" val=\"1\" />", second), std::string::npos) << trace;
  // The trace shows the state of the reads but must not carry the values of the rows.
  EXPECT_EQ(trace.find("O'Brien"), std::string::npos);
}

TEST_F(SqlDataSetTest, OpenCloseAndLastAreTraced) {
  TableT().Row({"3", "Cy", MockValue::Null()});
  auto* data_set = NewDataSet("select * from t");
  const std::string opened = Traced(vl::SetDiagnoseOpen, [&] { Open(data_set); });
  EXPECT_NE(InOrder(opened, {"<diag type=\"open\" meth=\"TVlSQLDataSet.OpenCursor\">",
                             "<diag type=\"open\" meth=\"TVlSQLDataSet.InternalOpen\">",
                             "<diag type=\"open\" meth=\"TVlSqlInternalCursorManager.Create\">", "</diag>"}),
            std::string::npos)
      << opened;
  const std::string last = Traced(vl::SetDiagnoseNavigate, [&] { data_set->Last(); });
  // Two reads are expected within the one move: the first returns a record with grOK, and the
  // second dump is the one that shows FLastRecord as true. Afterwards the dataset still has to
  // stand on row 3.
  EXPECT_NE(InOrder(last, {"<diag type=\"navigate\" meth=\"TVlSQLDataSet.VlInternalMoveLast\">",
                           "<dump count=\"1\">", "<state name=\"result\" val=\"grOK\" />",
                           "<state name=\"checkedPrior\" val=\"false\" />", "<state name=\"FLastRecord\"",
                           "<state name=\"FFirstRecord\"", "</dump>", "<dump count=\"2\">",
                           "<state name=\"FLastRecord\" val=\"true\" />", "</dump>", "</diag>"}),
            std::string::npos)
      << last;
  EXPECT_EQ(data_set->FieldByName(u"ID")->AsInteger(), 3);
  const std::string closed = Traced(vl::SetDiagnoseClose, [&] { data_set->Close(); });
  EXPECT_NE(InOrder(closed, {"<diag type=\"close\" meth=\"TVlSQLDataSet.CloseCursor\">", "</diag>"}),
            std::string::npos)
      << closed;
}

}  // namespace
}  // namespace vlsql
