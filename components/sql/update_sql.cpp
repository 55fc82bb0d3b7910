/*
 * Applies one cached change by running the user's statement for its kind. Apply first fills the
 * parameters from the dataset's current row, then executes and insists on one affected row. The
 * texts, and the queries made from them on demand, sit in arrays indexed by update kind; a text's
 * change event carries later edits to a query that already exists.
 */
#include "components/sql/update_sql.h"

#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "components/sql/query.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/params.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {

void TVlUpdateSQL::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  for (vcl::TStringList*& text : FSQLText) {
    text = vcl::New<vcl::TStringList>();
    text->OnChange = [this](vcl::TObject* sender) { SQLChanged(sender); };
  }
}

void TVlUpdateSQL::Destroy() {
  // Only a dataset that still points back here is unhooked; one that uses another update object
  // keeps it.
  if (FDataSet != nullptr && FDataSet->UpdateObject() == this) FDataSet->SetUpdateObject(nullptr);
  for (vcl::TStringList*& text : FSQLText) vcl::FreeAndNil(text);
  // The owned queries go with the component.
  inherited::Destroy();
}

vcl::TDataSet* TVlUpdateSQL::GetDataSet() { return FDataSet; }

// A dataset of another class becomes null here, and SetParams then does nothing.
void TVlUpdateSQL::SetDataSet(vcl::TDataSet* value) { FDataSet = dynamic_cast<TVlSQLDataSet*>(value); }

vcl::TStrings* TVlUpdateSQL::GetSQL(vcl::TUpdateKind update_kind) { return FSQLText[update_kind]; }

void TVlUpdateSQL::SetSQL(vcl::TUpdateKind update_kind, vcl::TStrings* value) { FSQLText[update_kind]->Assign(value); }

// Finds the kind by comparing the sender with each text. Without a query there is nothing to pass
// on, as Query hands over the current text when it makes one.
void TVlUpdateSQL::SQLChanged(vcl::TObject* sender) {
  for (size_t kind = 0; kind < FSQLText.size(); ++kind) {
    if (FSQLText[kind] != sender) continue;
    if (FQueries[kind] != nullptr) {
      FQueries[kind]->Params()->Clear();
      FQueries[kind]->SetSQL(FSQLText[kind]);
    }
    return;
  }
}

TVlQuery* TVlUpdateSQL::Query(vcl::TUpdateKind update_kind) {
  TVlQuery*& query = FQueries[update_kind];
  if (query != nullptr) return query;
  query = vcl::New<TVlQuery>(this);
  query->SetSQL(FSQLText[update_kind]);
  if (FDataSet != nullptr) {
    query->SetSessionName(FDataSet->SessionName());
    query->SetDatabaseName(FDataSet->DatabaseName());
  }
  return query;
}

void TVlUpdateSQL::SetParams(vcl::TUpdateKind update_kind) {
  if (FDataSet == nullptr) return;
  vcl::TParams* params = Query(update_kind)->Params();
  for (int32_t i = 0; i < params->Count(); ++i) {
    vcl::TParam* param = params->Items(i);
    vcl::String name = param->Name();
    // For ":old_id" the prefix matches in any case and is cut off, so the field looked up is "id".
    const bool old = vcl::SameText(name.substr(0, 4), u"OLD_");
    if (old) name.erase(0, 4);
    vcl::TField* field = FDataSet->FindField(name);
    if (field == nullptr) continue;
    if (old) {
      param->AssignFieldValue(field, field->OldValue());
      continue;
    }
    vcl::Variant value = field->NewValue();
    // An empty new value means the change did not assign the field, so the old value is bound.
    if (vcl::VarIsEmpty(value)) value = field->OldValue();
    param->AssignFieldValue(field, value);
  }
}

void TVlUpdateSQL::ExecSQL(vcl::TUpdateKind update_kind) {
  TVlQuery* query = Query(update_kind);
  query->Prepare();
  query->ExecSQL();
  // Checked after the run: a statement that hit no row or two has already executed when this
  // raises.
  if (query->RowsAffected() != 1) vl::VlDatabaseError(this, vl::SUpdateFailed);
}

void TVlUpdateSQL::Apply(vcl::TUpdateKind update_kind) {
  SetParams(update_kind);
  ExecSQL(update_kind);
}

}  // namespace vlsql
