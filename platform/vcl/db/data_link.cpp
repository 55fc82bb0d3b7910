/*
 * Keeps a link's window over its dataset's ring and turns data events into the virtual notices.
 * Attaching a source, changing the count and incoming events lead to UpdateState or UpdateRange,
 * which refresh the cached flags and first_record_. The record methods use that cache and answer 0
 * or do nothing while the link is inactive.
 */
#include "platform/vcl/db/data_link.h"

#include <algorithm>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"

namespace vcl {

void TDataLink::Destroy() {
  SetDataSource(nullptr);
  inherited::Destroy();
}

TDataSet* TDataLink::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetBufferCount(int32_t count) {
  count = std::max(count, 1);
  if (count == buffer_count_) return;
  buffer_count_ = count;
  // The ring is resized first, because that can change the active index and record count
  // UpdateRange reads.
  if (TDataSet* data_set = DataSet()) data_set->UpdateBufferCount();
  if (active_) UpdateRange();
}

int32_t TDataLink::ActiveRecord() const {
  if (!active_) return 0;
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int32_t value) {
  if (!active_) return;
  TDataSet* data_set = DataSet();
  const int32_t index = first_record_ + value;
  if (index >= 0 && index < data_set->record_count_) data_set->active_record_ = index;
}

int32_t TDataLink::RecordCount() const {
  if (!active_) return 0;
  return std::clamp(DataSet()->record_count_ - first_record_, 0, buffer_count_);
}

void TDataLink::UpdateState() {
  const TDataSetState state = data_source_ != nullptr ? data_source_->State() : dsInactive;
  const bool active = state != dsInactive;
  if (active != active_) {
    active_ = active;
    first_record_ = 0;
    // The flag and window are settled before the notice, so an override already sees the new
    // values.
    if (active_) UpdateRange();
    ActiveChanged();
  }
  const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::UpdateRange() {
  const TDataSet* data_set = DataSet();
  const int32_t active = data_set->active_record_;
  // With 3 records shown and record 4 active, the start must lie in 2..4, so 0 becomes 2. A count
  // of at least 1 keeps the bounds in the order std::clamp needs.
  int32_t first = std::clamp(first_record_, std::max(active - buffer_count_ + 1, 0), std::max(active, 0));
  // Show as many records as the dataset has, the active one kept in view.
  const int32_t fill = std::max(data_set->record_count_ - buffer_count_, 0);
  if (first > fill) first = std::max(fill, active - buffer_count_ + 1);
  first_record_ = std::max(first, 0);
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the active check, since this event is what makes an inactive link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // The dataset's window moved by `info` records: the same records sit that much
      // lower in its ring.
      const int32_t moved = event == deDataSetScroll ? static_cast<int32_t>(info) : 0;
      // In a full window of 3 at 0, a move of 1 gives -1; UpdateRange returns it to 0, and the
      // difference, 1, is the distance reported.
      const int32_t old_first = first_record_ - moved;
      first_record_ = old_first;
      UpdateRange();
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        DataSetScrolled(first_record_ - old_first);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      // Field changes made by UpdateData are not echoed as RecordChanged. The flag is cleared on a
      // raise too, or later changes would stay muted.
      updating_ = true;
      try {
        UpdateData();
      } catch (...) {
        updating_ = false;
        throw;
      }
      updating_ = false;
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace vcl
