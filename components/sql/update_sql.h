// TVlUpdateSQL: the update object that applies a cached change with the user's own
// statement of its kind (ModifySQL, InsertSQL, DeleteSQL), run through a hidden query
// per kind whose parameters take the served dataset's current row: a parameter named
// after a field takes its new value, one named "OLD_" and a field name (any case) its
// old value, any other keeps its own. Exactly one row must change, else "Update
// failed". The queries stay prepared after their first run. One thread.
#pragma once

#include <array>

#include "components/sql/sql_dataset.h"

namespace vcl {
class TStringList;
}

namespace vlsql {

class TVlQuery;

class VLSQL_API TVlUpdateSQL : public TVlDataSetUpdateObject {
 public:
  using inherited = TVlDataSetUpdateObject;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  vcl::TDataSet* GetDataSet() override;
  void SetDataSet(vcl::TDataSet* value) override;
  vcl::TStrings* GetSQL(vcl::TUpdateKind update_kind) override;
  void SetSQL(vcl::TUpdateKind update_kind, vcl::TStrings* value);
  void Apply(vcl::TUpdateKind update_kind) override;

  vcl::TStrings* ModifySQL() { return GetSQL(vcl::ukModify); }
  void SetModifySQL(vcl::TStrings* value) { SetSQL(vcl::ukModify, value); }
  vcl::TStrings* InsertSQL() { return GetSQL(vcl::ukInsert); }
  void SetInsertSQL(vcl::TStrings* value) { SetSQL(vcl::ukInsert, value); }
  vcl::TStrings* DeleteSQL() { return GetSQL(vcl::ukDelete); }
  void SetDeleteSQL(vcl::TStrings* value) { SetSQL(vcl::ukDelete, value); }

  // The kind's hidden query, made on first use.
  TVlQuery* Query(vcl::TUpdateKind update_kind);
  void SetParams(vcl::TUpdateKind update_kind);
  void ExecSQL(vcl::TUpdateKind update_kind);

 private:
  void SQLChanged(vcl::TObject* sender);

  TVlSQLDataSet* FDataSet = nullptr;
  std::array<TVlQuery*, 3> FQueries{};
  std::array<vcl::TStringList*, 3> FSQLText{};
};

}  // namespace vlsql
