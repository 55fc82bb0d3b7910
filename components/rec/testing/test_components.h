// Components that stand in, in the package's tests, for the table and database
// components that errors describe: TTestRecTable has a TableName and a DatabaseName;
// TTestRecDatabase is a database component that may be temporary and may have a first
// dataset, and describes itself as a temporary database does. One thread.
#pragma once

#include "components/rec/rec_errors.h"
#include "platform/vcl/classes/component.h"

namespace vlrec::testing {

class TTestRecTable : public vcl::TComponent, public IRecErrorSubject {
 public:
  using inherited = vcl::TComponent;

  bool IsRecTable() const override { return true; }
  vcl::String RecTableName() const override { return TableName; }
  vcl::String RecDatabaseName() const override { return DatabaseName; }
  vcl::TComponent* RecDescribedComponent() override { return this; }

  vcl::String TableName;
  vcl::String DatabaseName;
};

class TTestRecDatabase : public vcl::TComponent, public IRecErrorSubject {
 public:
  using inherited = vcl::TComponent;

  bool IsRecTable() const override { return false; }
  vcl::String RecTableName() const override { return {}; }
  vcl::String RecDatabaseName() const override { return {}; }
  vcl::TComponent* RecDescribedComponent() override;

  bool Temporary = false;
  vcl::TComponent* FirstDataSet = nullptr;
};

}  // namespace vlrec::testing
