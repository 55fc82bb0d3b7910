/*
 * Sits between one dataset and the links registered with it, keeping its own copy of the dataset's
 * state. A new dataset, the enabled flag and deUpdateState all lead to UpdateState, which speaks
 * up only when that copy changes. Other events enter through DataEvent, reach the links through
 * NotifyLinks, and then reach the source's own handlers.
 */
#include "platform/vcl/db/data_source.h"

#include <algorithm>

#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"

namespace vcl {

void TDataSource::Create(TComponent* owner) { inherited::Create(owner); }

void TDataSource::Destroy() {
  // The links are still listed here, so they hear the change to dsInactive before they are let go.
  SetDataSet(nullptr);
  while (!data_links_.empty()) data_links_.back()->SetDataSource(nullptr);
  inherited::Destroy();
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  // Tested before anything changes, so a refused dataset leaves the old one attached. nullptr
  // passes, as IsLinkedTo then has nothing to walk.
  if (IsLinkedTo(data_set)) DatabaseError(SCircularDataLink, this);
  if (data_set_ != nullptr) {
    data_set_->RemoveFreeNotification(this);
    data_set_->RemoveDataSource(this);
  }
  data_set_ = data_set;
  if (data_set_ != nullptr) {
    data_set_->FreeNotification(this);
    data_set_->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* data_set) const {
  for (TDataSource* source = data_set != nullptr ? data_set->GetDataSource() : nullptr; source != nullptr;
       source = source->DataSet() != nullptr ? source->DataSet()->GetDataSource() : nullptr) {
    // If a dataset takes its master from this source, the first step already lands here.
    if (source == this) return true;
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == data_set_) SetDataSet(nullptr);
}

void TDataSource::UpdateState() {
  const TDataSetState state = enabled_ && data_set_ != nullptr ? data_set_->State() : dsInactive;
  if (state == state_) return;
  // Stored before the calls below, so a listener reading State() sees the new value.
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange.Assigned()) OnStateChange(this);
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A link may leave while it hears the event: walk a copy.
  const std::vector<TDataLink*> links = data_links_;
  for (TDataLink* link : links) {
    // A link removed by an earlier link is still in the copy, so it is looked up in the live list
    // before the call.
    if (std::find(data_links_.begin(), data_links_.end(), link) != data_links_.end()) link->DataEvent(event, info);
  }
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // State events were handled above because only they can lead out of dsInactive.
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange.Assigned()) {
        // Only deFieldChange has its info read as a field; for the other events nullptr is passed.
        OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      }
      break;
    case deUpdateRecord:
      if (OnUpdateData.Assigned()) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  data_links_.push_back(link);
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  std::erase(data_links_, link);
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
}

}  // namespace vcl
