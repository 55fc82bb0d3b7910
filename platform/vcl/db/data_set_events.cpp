// TDataSet: data events, the controls' notices, and calculated and lookup fields.
#include <algorithm>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"

namespace vcl {

// Routes dataset events to the data sources and computes calculated and lookup fields. DataEvent
// first does the dataset's own work, then passes the event on unless a temporary state or
// DisableControls holds it back. Of the events DisableControls holds back, only a layout change is
// remembered, and EnableControls then sends it in place of deDataSetChange. GetCalcFields works
// under the temporary state dsCalcFields, so events raised during the calculation do not reach the
// data sources.
void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
        modified_ = true;
        if (auto_calc_fields_ && state_ != dsSetKey && !buffers_.empty()) GetCalcFields(ActiveBuffer());
      }
      field->Change();
      break;
    }
    case dePropertyChange:
      for (TDefCollection* defs : def_collections_) defs->SetUpdated(false);
      break;
    default:
      break;
  }
  if (temp_state_depth_ > 0) return;
  if (disable_count_ > 0) {
    if (event == deLayoutChange) enable_event_ = deLayoutChange;
    return;
  }
  NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A handler may detach a source: walk a copy.
  const std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* source : sources) {
    // An earlier handler may have removed this source, and its pointer in the copy may be dead by
    // now, so it is only compared until it is found in the live list.
    if (std::find(data_sources_.begin(), data_sources_.end(), source) != data_sources_.end()) {
      source->DataEvent(event, info);
    }
  }
}

void TDataSet::DisableControls() {
  if (disable_count_++ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  // Only the outermost call reports, and a call without a matching DisableControls does nothing.
  if (disable_count_ == 0 || --disable_count_ > 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

// Follows the chain from the source to its dataset, then to that dataset's own source, and so on;
// true if this dataset is on it. A null source gives false.
bool TDataSet::IsLinkedTo(TDataSource* source) const {
  for (TDataSet* data_set = source != nullptr ? source->DataSet() : nullptr; data_set != nullptr;
       data_set = data_set->GetDataSource() != nullptr ? data_set->GetDataSource()->DataSet() : nullptr) {
    if (data_set == this) return true;
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(data_sources_, source);
  UpdateBufferCount();
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  bool internal_calc = false;
  for (int32_t i = 0; i < fields_->Count() && !internal_calc; ++i) {
    internal_calc = fields_->Fields(i)->FieldKind() == fkInternalCalc;
  }
  if (calc_fields_size_ == 0 && !internal_calc) return;
  const TRecordBuffer saved_record = calc_record_;
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(buffer);
  } catch (...) {
    RestoreState(saved);
    calc_record_ = saved_record;
    throw;
  }
  RestoreState(saved);
  calc_record_ = saved_record;
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_record_ = buffer;
  if (State() != dsInternalCalc) {
    // Cleared first, so a lookup skipped below because its dataset is missing or closed stays
    // blank instead of keeping an old result.
    ClearCalcFields(buffer);
    for (int32_t i = 0; i < fields_->Count(); ++i) {
      TField* field = fields_->Fields(i);
      if (field->FieldKind() != fkLookup) continue;
      TDataSet* lookup = field->LookupDataSet();
      if (lookup == nullptr || !lookup->Active()) continue;
      field->SetValue(lookup->Lookup(field->LookupKeyFields(), FieldValues(field->KeyFields()),
                                     field->LookupResultField()));
    }
  }
  // Runs after the lookups so that a handler can read their results.
  DoOnCalcFields();
}

}  // namespace vcl
