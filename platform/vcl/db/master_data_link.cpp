/*
 * Keeps the master fields of a detail link resolved and turns the master's notices into change or
 * disable events. ActiveChanged rebuilds the list and picks the event; new names and layout
 * changes go through it too, while RecordChanged only consults the list.
 */
#include "platform/vcl/db/master_data_link.h"

#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"

namespace vcl {

void TMasterDataLink::Create(TDataSet* data_set) {
  inherited::Create();
  detail_ = data_set;
  fields_ = New<TList>();
}

void TMasterDataLink::Destroy() {
  // Leaving the source first: its last notice must find the fields list alive.
  SetDataSource(nullptr);
  FreeAndNil(fields_);
  inherited::Destroy();
}

void TMasterDataLink::SetFieldNames(const String& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

bool TMasterDataLink::DetailOpen() const {
  return detail_ != nullptr && detail_->Active() && !detail_->ComponentState().Contains(csDestroying);
}

void TMasterDataLink::ActiveChanged() {
  fields_->Clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      // Drops a partly filled list, so RecordChanged finds no fields and stays quiet.
      fields_->Clear();
      throw;
    }
  }
  // Checked after resolving, so a closed detail still has a current field list.
  if (!DetailOpen()) return;
  if (Active() && fields_->Count() > 0) {
    if (OnMasterChange.Assigned()) OnMasterChange(this);
  } else if (OnMasterDisable.Assigned()) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !DetailOpen() || fields_->Count() == 0) return;
  // A null field is not filtered and counts as a change of the record.
  if (field != nullptr && fields_->IndexOf(field) < 0) return;
  if (OnMasterChange.Assigned()) OnMasterChange(this);
}

}  // namespace vcl
