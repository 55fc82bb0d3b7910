// Components that stand in, in the package's tests, for the query component that
// errors describe: TTestSqlQuery names the database it uses, as the SQL query does.
// One thread.
#pragma once

#include "components/sql/sql_errors.h"
#include "platform/vcl/classes/component.h"

namespace vlsql::testing {

class TTestSqlQuery : public vcl::TComponent, public ISqlQueryOfDatabase {
 public:
  using inherited = vcl::TComponent;

  vl::TVlAbsDatabase* QueryDatabase() override { return Database; }

  vl::TVlAbsDatabase* Database = nullptr;
};

}  // namespace vlsql::testing
