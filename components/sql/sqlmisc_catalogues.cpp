// Reading the table and stored-procedure catalogues of a connection.
#include "components/sql/sqlmisc_catalogues.h"

#include "components/sql/vlodbc.h"

namespace vlsql {
namespace {

// A statement of the catalogue read, freed however the read ends.
class CatalogueStatement {
 public:
  CatalogueStatement(TSQLAbstractCollection* list, void* hdbc) {
    // The connection is passed as the handle to ask, because a failed allocation leaves its
    // diagnostics there. When this raises, the destructor does not run, and there is no statement
    // to free.
    list->CheckDBHandle(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &handle_), hdbc);
  }
  ~CatalogueStatement() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  // A copy would free the same statement a second time.
  CatalogueStatement(const CatalogueStatement&) = delete;
  CatalogueStatement& operator=(const CatalogueStatement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HANDLE;
};

// Ends at the first zero byte or at the buffer's end, so a text filling the whole buffer is not
// read past it.
vcl::AnsiString TextOf(const char* buffer, size_t size) {
  size_t length = 0;
  while (length < size && buffer[length] != '\0') ++length;
  return vcl::AnsiString(buffer, length);
}

// Fetches rows while they come, `row` taking each; any end but SQL_NO_DATA raises.
template <class Row>
void FetchAll(TSQLAbstractCollection* list, SQLHSTMT statement, Row&& row) {
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(statement))) row();
  if (rc != SQL_NO_DATA) list->Check(rc, statement);
}

}  // namespace

void TSqlTablesInfoCollection::SetTables(void* hdbc) {
  CatalogueStatement statement(this, hdbc);
  const SQLHSTMT h = statement.get();
  Check(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), h);
  char name[1024];
  char type[256];
  char remarks[1024];
  SQLLEN length = 0;  // one indicator for every column, as the rows are read as texts
  Check(SQLBindCol(h, 3, SQL_C_CHAR, name, sizeof name, &length), h);
  Check(SQLBindCol(h, 4, SQL_C_CHAR, type, sizeof type, &length), h);
  Check(SQLBindCol(h, 5, SQL_C_CHAR, remarks, sizeof remarks, &length), h);
  FetchAll(this, h, [&] {
    // Nothing is cleared beforehand, so a second read without a Clear in between lists the tables
    // twice.
    TSqlTablesInfo* item = Add();
    item->TableName = TextOf(name, sizeof name);
    item->TableType = TextOf(type, sizeof type);
    item->Description = TextOf(remarks, sizeof remarks);
    // ODBC writes no text for a NULL column, so without this the next row would repeat the remarks
    // of the row before.
    name[0] = type[0] = remarks[0] = '\0';
  });
  // Reached only when the fetch ended with SQL_NO_DATA; a read that raised leaves its items but
  // does not mark the list as filled.
  SetFilled(true);
}

void TSqlStoredProcInfoCollection::SetStoredProcs(void* hdbc) {
  CatalogueStatement statement(this, hdbc);
  const SQLHSTMT h = statement.get();
  Check(SQLProcedures(h, nullptr, 0, nullptr, 0, nullptr, 0), h);
  char name[1023];
  char remarks[1023];
  SQLSMALLINT type = 0;
  SQLLEN length = 0;
  Check(SQLBindCol(h, 3, SQL_C_CHAR, name, sizeof name, &length), h);
  Check(SQLBindCol(h, 7, SQL_C_CHAR, remarks, sizeof remarks, &length), h);
  Check(SQLBindCol(h, 8, SQL_C_SHORT, &type, sizeof type, &length), h);
  FetchAll(this, h, [&] {
    TSqlStoredProcInfo* item = Add();
    item->ProcName = TextOf(name, sizeof name);
    item->Description = TextOf(remarks, sizeof remarks);
    item->ProcType = type;
    name[0] = remarks[0] = '\0';
    // Zero is SQL_PT_UNKNOWN, so a row whose type is NULL reads as unknown and does not inherit
    // the previous row's type.
    type = 0;
  });
  SetFilled(true);
}

}  // namespace vlsql
