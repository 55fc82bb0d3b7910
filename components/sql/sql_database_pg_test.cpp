// The SQL database on the private PostgreSQL server through psqlODBC, behind a data
// source that the session's AddAlias made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "components/core/blob_store.h"
#include "components/core/data_set.h"
#include "components/sql/query.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/sqlmisc_catalogues.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/testing/test_sql_dataset.h"
#include "components/sql/update_sql.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/params.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/odbc/testing/pg_test_server.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/win32/string_resources.h"
#include "platform/win32/utf.h"
#include "platform/win32/testing/temp_root.h"

namespace vlsql {
namespace {

using testing::MessageOf;

// Runs `sql` on the connection; answers the first column of the first row ("" for none).
std::string RunSql(void* dbc, const char* sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // This text stays when the statement cannot be allocated or executed. A caller that compares
  // with "" can so tell a failure from a statement that ran and gave no row.
  std::string answer = "<failed>";
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return answer;
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
    answer.clear();
    // Zeroed, so a NULL in the first column, for which SQLGetData writes no text, is answered as
    // "". Text longer than 255 characters comes back cut, which is enough for the short answers
    // asked for here.
    char text[256] = {};
    SQLLEN indicator = 0;
    SQLSMALLINT columns = 0;
    // INSERT, UPDATE and CREATE TABLE have no result set, and a fetch on them would be an error.
    // With no columns the answer simply stays "".
    SQLNumResultCols(stmt, &columns);
    if (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt)) &&
        SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator))) {
      answer = text;
    }
  }
  // Freeing the statement also closes its cursor, so the connection can be used again at once for
  // the next statement.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return answer;
}

// Each test gets its own database, an alias VQPG for it and a session S1 under one form.
// Databases, datasets and queries find each other by the names S1, DB1 and DB2 rather than by
// pointer, so those names must agree across the helpers.
class SqlDatabasePgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    // The form owns the session and whatever the tests create on it, so tests need not free their
    // components. Its name also appears in the expected messages, as in "owned by Form1".
    form_ = vcl::New<vcl::TForm>(vcl::Application());
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSqlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
    vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
    params->Add(u"DB=" + vcl::FromAnsi(db_.name()));
    session_->AddAlias("VQPG", params.get());
  }
  void TearDown() override {
    // Frees the session, the databases and the datasets together. This happens before the
    // fixture's members are destroyed, so the connections are gone before db_ is.
    vcl::Free(form_);
    vqwin::register_program_strings("");
  }
  // Answers a database that is set up but not connected; a test opens it itself or lets a dataset
  // do so. Connected databases of the same name share one connection, so a test that needs two
  // must pass two different database names.
  TVlSqlDatabase* Database(const char16_t* name, const char* database_name) {
    auto* database = vcl::New<TVlSqlDatabase>(form_);
    database->SetName(name);
    database->SetSessionName("S1");
    database->SetDatabaseName(database_name);
    database->SetAliasName(u"VQPG");
    database->SetLoginPrompt(false);
    return database;
  }

  // Members are constructed in this order before SetUp runs and destroyed in the reverse order
  // after TearDown.
  vqwin::testing::TempRoot root_;
  vqodbc::testing::OdbcTestFiles files_;
  vqodbc::testing::PgTestDatabase db_;
  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
};

TEST_F(SqlDatabasePgTest, AliasMadeByTheSessionConnects) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Open();
  // Asks the server itself which database it is connected to, which shows that the alias's DB
  // value reached the connection string.
  EXPECT_EQ(RunSql(database->Handle(), "SELECT current_database()"), db_.name());
  // The major version is printed with at least two digits, so an engine of major version 15 gives
  // "15." as the first three characters.
  EXPECT_EQ(database->EngineVersion().substr(0, 3), u"15.");
  database->Close();
  EXPECT_EQ(database->Handle(), nullptr);
}

TEST_F(SqlDatabasePgTest, WrongPasswordMakesOneAttempt) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Params()->Add(u"USER NAME=alice");
  database->Params()->Add(u"PASSWORD=wrong");
  database->SetLoginPrompt(true);
  database->SetLoginPromptOnlyIfNecessary(true);
  // Counts the calls of OnLogin. User name and password are already in Params, so with the prompt
  // limited to when it is necessary the handler must not run, even after the server rejects the
  // login.
  int logins = 0;
  database->OnLogin = [&](vl::TVlAbsDatabase*, vcl::TStrings*) { ++logins; };
  try {
    database->Open();
    FAIL() << "nothing raised";
  } catch (const EVlSqlEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    // 08001 is the standard SQLSTATE for a client that could not establish the connection.
    EXPECT_EQ(static_cast<TVlSqlError*>(error.Errors(0))->SqlState(), "08001");
    // The message may describe the connection, but the rejected password must not show up in it.
    EXPECT_EQ(error.Message().find(u"wrong"), std::u16string::npos);
  }
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(database->Handle(), nullptr);
  // The same object is opened again with the right password, so a failed login must leave the
  // database in a state from which Open works.
  database->Params()->SetValues(u"PASSWORD", u"secret");
  database->SetLoginPrompt(false);
  EXPECT_NO_THROW(database->Open());
}

TEST_F(SqlDatabasePgTest, TransactionsAreSeenByAnotherConnectionOnlyWhenCommitted) {
  TVlSqlDatabase* writer = Database(u"Database1", "DB1");
  TVlSqlDatabase* reader = Database(u"Database2", "DB2");
  writer->Open();
  reader->Open();
  // The rest of the test depends on this: on a shared connection the reader would see the writer's
  // rows before they were committed.
  ASSERT_NE(writer->Handle(), reader->Handle());
  // Created outside a transaction, so autocommit makes the table visible to the reader at once.
  ASSERT_EQ(RunSql(writer->Handle(), "CREATE TABLE tx_probe (x integer)"), "");
  EXPECT_EQ(MessageOf([&] { writer->Commit(); }),
            u"Currently not in transaction. Component is Database1, owned by Form1");
  writer->StartTransaction();
  EXPECT_EQ(MessageOf([&] { writer->StartTransaction(); }),
            u"Nested transactions not supported. Component is Database1, owned by Form1");
  ASSERT_EQ(RunSql(writer->Handle(), "INSERT INTO tx_probe VALUES (1)"), "");
  writer->Rollback();
  // The rolled-back row 1 is gone. The count of 1 after the second transaction then comes from the
  // committed row 2 alone.
  EXPECT_EQ(RunSql(reader->Handle(), "SELECT count(*) FROM tx_probe"), "0");
  writer->StartTransaction();
  ASSERT_EQ(RunSql(writer->Handle(), "INSERT INTO tx_probe VALUES (2)"), "");
  writer->Commit();
  EXPECT_FALSE(writer->InTransaction());
  EXPECT_EQ(RunSql(reader->Handle(), "SELECT count(*) FROM tx_probe"), "1");
  // A transaction turns autocommit off. If Commit did not turn it on again, later statements would
  // stay in an open transaction that no other connection sees.
  SQLULEN autocommit = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(writer->Handle(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)));
  EXPECT_EQ(autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
}

// A statement of its own on an open database, freed with it.
class PgStatement {
 public:
  // EXPECT is used because the fatal ASSERT macros return from the function, which a constructor
  // does not allow. The test therefore goes on after a failure here, and the SQL is printed to
  // show which statement it was.
  PgStatement(TVlSqlDatabase* database, const char* sql) {
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, database->Handle(), &stmt_)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
        << sql;
  }
  ~PgStatement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  // A copy would hold the same handle, and both destructors would free it.
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

TEST_F(SqlDatabasePgTest, TheServersColumnsByTheTypeTable) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Open();
  PgStatement statement(database, "SELECT * FROM t ORDER BY id");
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(database);
  // The column descriptions come from the executed statement, before any row is fetched. They fix
  // the record size and the offsets that the conversion further down uses.
  columns->SetColumnInfo(statement.get(), vl::ctCached);
  // Minus one cannot be mistaken for a real size: `check` takes sizes as unsigned 32-bit values
  // and widens them, so even the largest becomes 4294967295.
  constexpr int64_t kAny = -1;  // a size the test leaves to the driver
  // One row for each column of t, in the table's order. For `name`, 10 characters need a buffer of
  // 11 with the terminator. `big` arrives as SQL_CHAR and so becomes a string field, which lets it
  // hold 10000000000, too large for 32 bits.
  const struct {
    const char* name;
    int16_t col_typ;
    int64_t cb_max, buffer_max, real_data_size, precision, scale;
    vcl::TFieldType field;
    int64_t c_type;
  } expected[] = {
      {"id", SQL_INTEGER, 10, 10, 4, 10, 0, vcl::ftInteger, SQL_C_SLONG},
      {"name", SQL_VARCHAR, 10, 11, 11, 10, 0, vcl::ftString, SQL_C_CHAR},
      {"amount", SQL_NUMERIC, 12, 38, 38, 8, 2, vcl::ftBCD, SQL_C_CHAR},
      {"big", SQL_CHAR, 19, 20, 20, 21, 0, vcl::ftString, SQL_C_CHAR},
      {"memo", SQL_LONGVARCHAR, 8190, 1, 1, kAny, kAny, vcl::ftMemo, SQL_C_CHAR},
      {"pic", SQL_LONGVARBINARY, 2'000'000'000, 1, 1, kAny, kAny, vcl::ftBlob, SQL_C_BINARY},
      {"d", SQL_TYPE_DATE, 10, 10, 8, kAny, kAny, vcl::ftDate, SQL_C_TYPE_DATE},
      {"tm", SQL_TYPE_TIME, 8, 8, 8, kAny, kAny, vcl::ftTime, SQL_C_TYPE_TIME},
      {"ts", SQL_TYPE_TIMESTAMP, 26, 26, 8, kAny, kAny, vcl::ftDateTime, SQL_C_TYPE_TIMESTAMP},
      {"r", SQL_REAL, 11, 11, 8, kAny, kAny, vcl::ftFloat, SQL_C_DEFAULT},
      {"f", SQL_FLOAT, 19, 19, 8, kAny, kAny, vcl::ftFloat, SQL_C_DOUBLE},
      {"b", SQL_BIT, kAny, kAny, 2, kAny, kAny, vcl::ftBoolean, SQL_C_DEFAULT},
      {"s", SQL_SMALLINT, 5, 5, 2, kAny, kAny, vcl::ftSmallint, SQL_C_SSHORT},
  };
  // Fatal, because the loop uses the column's index to read `expected` and would run past its end
  // if the server reported more columns.
  ASSERT_EQ(columns->Count(), int32_t(std::size(expected)));
  for (int32_t i = 0; i < columns->Count(); ++i) {
    const TSQLColumnInfo* c = columns->GetItem(i);
    const auto& e = expected[i];
    EXPECT_EQ(c->ColumnName, e.name);
    EXPECT_EQ(c->ColTyp, e.col_typ) << e.name;
    const auto check = [&](int64_t want, uint32_t got, const char* what) {
      if (want != kAny) {
        EXPECT_EQ(int64_t(got), want) << e.name << " " << what;
      }
    };
    check(e.cb_max, c->cbMax, "cbMax");
    check(e.buffer_max, c->BufferMax, "BufferMax");
    check(e.real_data_size, c->RealDataSize, "RealDataSize");
    check(e.precision, c->Precision, "Precision");
    // Scale is compared directly, not through `check`, whose parameter is unsigned.
    if (e.scale != kAny) {
      EXPECT_EQ(c->Scale, e.scale) << e.name;
    }
    EXPECT_EQ(SetDataType(c->ColTyp, c->IsSigned), e.field) << e.name;
    EXPECT_EQ(SetCDataType(c->ColTyp, c->IsSigned), e.c_type) << e.name;
  }

  // The first row, converted in the cached layout.
  std::vector<uint8_t> record(columns->RecordSize(), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement.get())));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLMiscGetRecord(statement.get(), columns.get(), record.data(), true, 0, false,
                                             vl::ctCached)));
  // Each column's value lies at its DataOffset in the record, and ColumnAsString turns it into SQL
  // text. Strings, dates and times come in quotes, numbers without.
  const auto text = [&](int i) { return ColumnAsString(*columns->GetItem(i), record.data() + columns->GetItem(i)->DataOffset); };
  EXPECT_EQ(text(0), "1");
  EXPECT_EQ(text(1), "'one'");
  EXPECT_EQ(text(2), "1.5");
  // Quoted although it is a number, since the column is carried as a string.
  EXPECT_EQ(text(3), "'10000000000'");
  EXPECT_EQ(text(6), "'2024-01-02'");
  EXPECT_EQ(text(7), "'10:11:12'");
  // The stored value ends in .123, as the tests of edited rows show, but this text leaves the
  // milliseconds out. It would not do for finding the row again.
  EXPECT_EQ(text(8), "'2024-01-02 10:11:12'");
  EXPECT_EQ(text(9), "1.5");
  EXPECT_EQ(text(10), "2.25");
  EXPECT_EQ(text(11), "1");
  EXPECT_EQ(text(12), "1");
  // Long values are not in the record itself: each long column keeps them in its BlobList, and
  // entry 0 belongs to record 0 converted above.
  const std::vector<uint8_t>& memo = columns->GetItem(4)->BlobList.at(0);
  ASSERT_FALSE(memo.empty());
  // Comparing as a C string relies on the terminator stored after a memo's text. The binary column
  // below has none and holds exactly its three bytes.
  EXPECT_STREQ(reinterpret_cast<const char*>(memo.data()), "first memo");
  EXPECT_EQ(columns->GetItem(5)->BlobList.at(0), (std::vector<uint8_t>{1, 2, 3}));
  database->Close();
}

TEST_F(SqlDatabasePgTest, LongValuesOfTheServerInBothLayouts) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Open();
  // Two empty values, then two texts just on either side of the cached layout's limit: 1024
  // characters are read with the row, 1025 are not.
  const char* sql = "SELECT ''::text, ''::bytea, repeat('m', 1024), repeat('l', 1025)";
  {
    // The inner block frees this statement before the same SQL is run again for the dynamic
    // layout.
    PgStatement statement(database, sql);
    vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(database);
    columns->SetColumnInfo(statement.get(), vl::ctCached);
    std::vector<uint8_t> record(columns->RecordSize(), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement.get())));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLMiscGetRecord(statement.get(), columns.get(), record.data(), true, 0, false,
                                               vl::ctCached)));
    EXPECT_EQ(record[columns->GetItem(0)->IsNotNullOffset], 0) << "an empty text reads as NULL";
    EXPECT_EQ(record[columns->GetItem(1)->IsNotNullOffset], 0) << "so does an empty bytea";
    // The 1024 characters plus a terminator.
    EXPECT_EQ(columns->GetItem(2)->BlobList.at(0).size(), 1025u);
    EXPECT_TRUE(columns->GetItem(3)->BlobList.at(0).empty()) << "a long value is read when a field asks";
    // Only the length is known so far, so it is the plain 1025 without a terminator, while the
    // list entry is still empty.
    EXPECT_EQ(columns->GetItem(3)->BlobSize.at(0), 1025);
  }
  PgStatement statement(database, sql);
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(database);
  columns->SetColumnInfo(statement.get(), vl::ctDynamic);
  // The dynamic layout needs an 8-byte slot behind the bound part for each of the four long
  // columns, 32 bytes in all.
  std::vector<uint8_t> record(columns->BindRecordSize() + 4 * 8, 0);
  vl::TBlobStore store;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement.get())));
  // The slots start where the bound part ends, and the conversion is told this offset so that it
  // can write the blob handles there.
  const uint16_t cache = uint16_t(columns->BindRecordSize());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLMiscGetRecord(statement.get(), columns.get(), record.data(), true, cache, false,
                                             vl::ctDynamic, &store)));
  // Slot k lies at cache + 8 * k, for example 24 bytes past the bound part for the last column.
  // The handle is copied out with memcpy because that address need not be aligned for a 64-bit
  // read.
  const auto slot = [&](int k) {
    uint64_t handle = 0;
    std::memcpy(&handle, record.data() + cache + 8 * k, 8);
    return handle;
  };
  EXPECT_EQ(record[columns->GetItem(0)->IsNotNullOffset], 1) << "an empty text is a value here";
  // Even an empty value gets a handle other than zero, and the store answers it with no bytes.
  EXPECT_NE(slot(0), 0u);
  EXPECT_TRUE(store.Get(slot(0)).empty());
  // Unlike the cached layout, the 1025-character text is read together with the row, and it is
  // stored without a terminator.
  EXPECT_EQ(store.Get(slot(3)).size(), 1025u);
  // The longest value, 1025, plus one.
  EXPECT_EQ(columns->MaxBlobSize, 1026u);
  database->Close();
}

TEST_F(SqlDatabasePgTest, CataloguesOfTheServer) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  database->Open();
  std::vector<std::string> tables;
  for (int32_t i = 0; i < database->Tables()->Count(); ++i) {
    const TSqlTablesInfo* table = database->Tables()->GetItem(i);
    EXPECT_EQ(table->TableType, "TABLE") << table->TableName;
    tables.push_back(table->TableName);
  }
  // Sorted before comparing, so the test does not depend on the order in which the driver lists
  // the tables.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"a$b", "big100k", "dup", "t"}));

  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  const auto sorted = [&] {
    std::vector<std::u16string> lines;
    for (int32_t i = 0; i < names->GetCount(); ++i) lines.push_back(names->Get(i));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  session_->GetTableNames("DB1", "*", false, false, names.get());
  // `a$b` is missing here although the catalogue above has it; the call below differs only in its
  // last flag and includes it. The same list is passed each time, so these exact comparisons also
  // show that it is refilled, not added to.
  EXPECT_EQ(sorted(), (std::vector<std::u16string>{u"big100k", u"dup", u"t"}));
  session_->GetTableNames("DB1", "*", false, true, names.get());
  EXPECT_EQ(sorted(), (std::vector<std::u16string>{u"a$b", u"big100k", u"dup", u"t"}));
  session_->GetTableNames("DB1", "B*", false, false, names.get());
  // The pattern has a capital B and the table a small one, so names are matched without regard to
  // case.
  EXPECT_EQ(sorted(), (std::vector<std::u16string>{u"big100k"}));
  session_->GetStoredProcNames("DB1", names.get());
  // Only the presence of the two procedures is checked, which leaves room for others on the
  // server.
  EXPECT_GE(names->IndexOf(u"addone"), 0);
  EXPECT_GE(names->IndexOf(u"twice"), 0);
  EXPECT_TRUE(database->Connected()) << "the listing leaves the open database open";
  database->Close();
}


// The SQL dataset on "select * from <table>" of the test's database, open.
testing::TTestSqlDataSet* OpenTable(vcl::TComponent* owner, const char* table, const char* database_name = "DB1") {
  // The dataset finds its database through the session and database names, so a database called
  // `database_name` must have been made in S1 before this is called.
  auto* data_set = vcl::New<testing::TTestSqlDataSet>(owner);
  data_set->SetName(u"Query1");
  data_set->SetSessionName("S1");
  data_set->SetDatabaseName(database_name);
  data_set->SqlText = std::string("select * from ") + table;
  data_set->StaticCursor = true;
  data_set->Open();
  return data_set;
}

// Scans from the first row and stops at the first match, so the dataset stands on that row when
// this returns.
void MoveToId(vcl::TDataSet* data_set, int32_t id) {
  data_set->First();
  while (!data_set->Eof() && data_set->FieldByName(u"id")->AsInteger() != id) data_set->Next();
  // A fatal failure returns from this helper only; the calling test is marked as failed but
  // carries on.
  ASSERT_FALSE(data_set->Eof()) << id;
}

TEST_F(SqlDatabasePgTest, EditedRowsAreWrittenWithTheirExactValues) {
  TVlSqlDatabase* other = Database(u"Database2", "DB2");
  other->Open();
  // A real of 3.1 and a time stamp with milliseconds match only as bound values.
  ASSERT_EQ(RunSql(other->Handle(), "UPDATE t SET r = 3.1 WHERE id = 1"), "");
  Database(u"Database1", "DB1");
  testing::TTestSqlDataSet* data_set = OpenTable(form_, "t");
  MoveToId(data_set, 1);
  data_set->Edit();
  data_set->FieldByName(u"name")->SetAsString(u"uno");
  data_set->Post();
  // Read through the other connection, so the row must have been committed by Post without a
  // transaction of the test's own.
  EXPECT_EQ(RunSql(other->Handle(), "SELECT name FROM t WHERE id = 1"), "uno");
  // The columns that were not edited must come through the update unchanged, including the
  // milliseconds.
  EXPECT_EQ(RunSql(other->Handle(), "SELECT count(*) FROM t WHERE r = 3.1::real AND ts = '2024-01-02 10:11:12.123'"), "1");
  MoveToId(data_set, 3);
  data_set->Edit();
  data_set->FieldByName(u"name")->SetAsString(u"tres");
  data_set->Post();
  EXPECT_EQ(RunSql(other->Handle(), "SELECT name FROM t WHERE id = 3"), "tres");
}

TEST_F(SqlDatabasePgTest, IdenticalRowsCannotBeEdited) {
  Database(u"Database1", "DB1");
  testing::TTestSqlDataSet* data_set = OpenTable(form_, "dup");
  // Both rows are tried, since each has the other as its twin and so neither can be picked out by
  // its values.
  for (int row = 0; row < 2; ++row) {
    const std::u16string message = MessageOf([&] { data_set->Edit(); });
    // A find from the end limited to position 0 matches only when the message starts with this
    // text.
    EXPECT_EQ(message.rfind(u"Multiple records found, but only one was expected. ", 0), 0u) << vqwin::to_utf8_replacing(message);
    EXPECT_NE(message.find(u"Component is Query1, owned by Form1"), std::u16string::npos);
    // The refused Edit must leave the dataset browsing; otherwise the Next below would act on a
    // half-begun edit.
    EXPECT_EQ(data_set->State(), vcl::dsBrowse);
    data_set->Next();
  }
}

TEST_F(SqlDatabasePgTest, ARowGoneSinceTheEditFailsThePost) {
  TVlSqlDatabase* other = Database(u"Database2", "DB2");
  other->Open();
  Database(u"Database1", "DB1");
  testing::TTestSqlDataSet* data_set = OpenTable(form_, "t");
  MoveToId(data_set, 2);
  // Edit succeeds because the row still exists. It is deleted behind the dataset's back
  // afterwards, so the loss is first noticed by Post.
  data_set->Edit();
  ASSERT_EQ(RunSql(other->Handle(), "DELETE FROM t WHERE id = 2"), "");
  data_set->FieldByName(u"name")->SetAsString(u"late");
  const std::u16string message = MessageOf([&] { data_set->Post(); });
  EXPECT_NE(message.find(u"No records found"), std::u16string::npos) << vqwin::to_utf8_replacing(message);
  // The failed Post leaves the edit open. Cancel brings back the old value from the dataset's own
  // buffer, though the server no longer has the row.
  data_set->Cancel();
  EXPECT_EQ(data_set->FieldByName(u"name")->AsString(), u"two");
}

TEST_F(SqlDatabasePgTest, AnInsertedRowStandsFirstWithTheNextSerial) {
  TVlSqlDatabase* other = Database(u"Database2", "DB2");
  other->Open();
  Database(u"Database1", "DB1");
  testing::TTestSqlDataSet* data_set = OpenTable(form_, "t");
  // Going to the last row reads the whole table first, so its three rows already have their
  // serials when the new one is numbered.
  data_set->Last();
  data_set->Insert();
  data_set->FieldByName(u"id")->SetAsInteger(9);
  data_set->FieldByName(u"name")->SetAsString(u"nine");
  data_set->Post();
  EXPECT_EQ(RunSql(other->Handle(), "SELECT name FROM t WHERE id = 9"), "nine");
  // The row was inserted while standing on the last record, yet it takes the first place.
  EXPECT_EQ(data_set->RecNo(), 1);
  const vcl::TBookmark bookmark = data_set->GetBookmark();
  int32_t serial = 0;
  // The bookmark begins with the record's serial as a 32-bit integer. After three rows read from
  // the table the inserted one gets 4, although it stands first.
  std::memcpy(&serial, bookmark.data(), sizeof serial);
  EXPECT_EQ(serial, 4);
  // Moves away first, so that the bookmark has to find the row again by its serial and not by its
  // position.
  data_set->Last();
  data_set->GotoBookmark(bookmark);
  EXPECT_EQ(data_set->FieldByName(u"id")->AsInteger(), 9);
  data_set->First();
  EXPECT_EQ(data_set->FieldByName(u"id")->AsInteger(), 9);
}

// The query component on the server.

TVlQuery* NewQuery(vcl::TComponent* owner, const char16_t* sql, const char16_t* name = u"Query1") {
  auto* query = vcl::New<TVlQuery>(owner);
  // Component names must be unique under one owner, so a test with several queries on the form has
  // to pass a different name for each.
  query->SetName(name);
  query->SetSessionName("S1");
  query->SetDatabaseName("DB1");
  query->SQL()->SetText(sql);
  return query;
}

TEST_F(SqlDatabasePgTest, RowCountsOfTheServer) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  TVlQuery* query = NewQuery(form_, u"UPDATE big100k SET name = 'x' WHERE id <= 3");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 3);
  // Executed without Prepare, the query gives up its statement and its place in the database once
  // it is done. The explicit Prepare below keeps it prepared until UnPrepare.
  EXPECT_EQ(query->Handle(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
  query->Prepare();
  query->ExecSQL();
  EXPECT_TRUE(query->Prepared());
  EXPECT_EQ(query->RowsAffected(), 3);
  query->UnPrepare();

  TVlQuery* select = NewQuery(form_, u"SELECT id FROM big100k WHERE id <= :last", u"Query2");
  select->ParamByName(u"last")->SetDataType(vcl::ftInteger);
  select->ParamByName(u"last")->SetValue(vcl::Variant(2));
  select->Open();
  EXPECT_EQ(select->RecordCount(), 2);
  select->Close();
  // A select changes no rows, so the count is -1 and not the 2 records it delivered.
  EXPECT_EQ(select->RowsAffected(), -1);
  // The two updates hit the same three rows, so the count is 3 and not 6.
  EXPECT_EQ(RunSql(database->Handle(), "SELECT count(*) FROM big100k WHERE name = 'x'"), "3");
}

TEST_F(SqlDatabasePgTest, LiveQueryWithADynamicCursorWritesItsChanges) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  TVlQuery* query = NewQuery(form_, u"select * from t");
  query->SetRequestLive(true);
  query->SetCursorType(vl::ctDynamic);
  query->Open();
  // The dynamic cursor was only a request: once the query is open it reports the cached type, and
  // it can still be modified.
  EXPECT_EQ(query->CursorType(), vl::ctCached);
  ASSERT_TRUE(query->CanModify());
  MoveToId(query, 2);
  query->Edit();
  query->FieldByName(u"name")->SetAsString(u"deux");
  query->Post();
  // The real and time-stamp row matches only with its exact values.
  MoveToId(query, 1);
  query->Edit();
  query->FieldByName(u"name")->SetAsString(u"uno");
  query->Post();
  EXPECT_EQ(RunSql(database->Handle(), "SELECT count(*) FROM t WHERE name = 'uno' AND ts = '2024-01-02 10:11:12.123'"), "1");
  // Reopened, it is a cached query (forward-only, so read-only on this driver).
  query->Close();
  query->Open();
  MoveToId(query, 2);
  EXPECT_EQ(query->FieldByName(u"name")->AsString(), u"deux");

  // Forward-only and live: the driver answers read-only.
  TVlQuery* cached = NewQuery(form_, u"select * from t", u"Query2");
  cached->SetRequestLive(true);
  cached->Open();
  // This query never asked for a dynamic cursor, so RequestLive alone does not make it modifiable
  // here.
  EXPECT_FALSE(cached->CanModify());

  TVlQuery* dup = NewQuery(form_, u"select * from dup", u"Query3");
  dup->SetRequestLive(true);
  dup->SetCursorType(vl::ctDynamic);
  dup->Open();
  const std::u16string message = MessageOf([&] { dup->Edit(); });
  EXPECT_EQ(message.rfind(u"Multiple records found, but only one was expected", 0), 0u) << vqwin::to_utf8_replacing(message);
}

TEST_F(SqlDatabasePgTest, UpdateObjectAppliesCachedChanges) {
  TVlSqlDatabase* database = Database(u"Database1", "DB1");
  auto* update = vcl::New<TVlUpdateSQL>(form_);
  update->SetName(u"Update1");
  // `:name` takes the edited value and `:OLD_ID` the value of id before the edit. The prefix works
  // in either case, as `:old_a` below shows.
  update->ModifySQL()->SetText(u"update t set name = :name where id = :OLD_ID");
  update->DeleteSQL()->SetText(u"delete from dup where a = :old_a");
  TVlQuery* query = NewQuery(form_, u"select id, name from t");
  query->SetRequestLive(true);
  query->SetCursorType(vl::ctDynamic);
  // With cached updates Post only records the change; ApplyUpdates is what runs the statement of
  // the update object.
  query->SetCachedUpdates(true);
  query->SetUpdateObject(update);
  query->Open();
  MoveToId(query, 3);
  query->Edit();
  query->FieldByName(u"name")->SetAsString(u"three");
  query->Post();
  query->ApplyUpdates();
  EXPECT_EQ(RunSql(database->Handle(), "SELECT name FROM t WHERE id = 3"), "three");

  TVlQuery* dup = NewQuery(form_, u"select * from dup", u"Query2");
  dup->SetRequestLive(true);
  dup->SetCursorType(vl::ctDynamic);
  dup->SetCachedUpdates(true);
  dup->SetUpdateObject(update);
  dup->Open();
  dup->Delete();
  // The delete matches by `a` alone and so removes both identical rows. Two rows affected where
  // one was expected is reported as a failed update.
  const std::u16string message = MessageOf([&] { dup->ApplyUpdates(); });
  EXPECT_NE(message.find(u"Update failed"), std::u16string::npos) << vqwin::to_utf8_replacing(message);
  // It ran: both rows went.
  EXPECT_EQ(RunSql(database->Handle(), "SELECT count(*) FROM dup"), "0");
}

TEST_F(SqlDatabasePgTest, ExecuteOfTheDatabase) {
  // No session name is set, unlike in the fixture's helper: Execute makes its query in the default
  // session, and the query has to find this database there by its name.
  TVlSqlDatabase* database = vcl::New<TVlSqlDatabase>(form_);
  database->SetName(u"Database1");
  database->SetDatabaseName("DEF");
  database->SetAliasName(u"VQPG");
  database->SetLoginPrompt(false);
  void* cursor = nullptr;
  vcl::TDataSet* data_set = nullptr;
  // The leading blanks check that the statement is still recognised as a select, and the database
  // is not opened beforehand.
  database->Execute(u"   SELECT * FROM t", nullptr, false, &cursor, &data_set);
  ASSERT_NE(data_set, nullptr);
  EXPECT_TRUE(data_set->Active());
  EXPECT_EQ(cursor, static_cast<TVlQuery*>(data_set)->Handle());
  // Execute hands the opened query over through `data_set`, so the caller has to free it. `cursor`
  // is that query's own statement and must not be used after this.
  vcl::Free(data_set);
  // (Its failure path is the mock's: psqlODBC itself leaks a failed prepared execution.)
  EXPECT_EQ(database->Execute(u"update t set name = name where id = 1", nullptr, false, nullptr, nullptr), 1);
}

}  // namespace
}  // namespace vlsql
