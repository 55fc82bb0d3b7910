// The SQL datasets of the package's tests, standing in for the query component:
// TExecutingSqlDataSet executes its SqlText on its database's connection when it opens
// with the concurrency of a live query (checked as a query checks its execution; an
// empty text gives no handle) and names
// no SQL text to write back; TTestSqlDataSet also answers its SqlText as that text.
// One thread.
#pragma once

#include <string>

#include "components/sql/sql_dataset.h"

namespace vlsql::testing {

class TExecutingSqlDataSet : public TVlSQLDataSet {
 public:
  using inherited = TVlSQLDataSet;

  std::string SqlText;
  // Asks for a static cursor first (psqlODBC keeps a live query's concurrency only
  // on one).
  bool StaticCursor = false;
  // The protected state the tests look at.
  using inherited::CheckExecuteCursor;
  using inherited::GetCanModify;

 protected:
  void* CreateHandle() override;
};

class TTestSqlDataSet : public TExecutingSqlDataSet {
 public:
  using inherited = TExecutingSqlDataSet;

  std::string WriteBackSqlText() override { return SqlText; }
};

}  // namespace vlsql::testing
