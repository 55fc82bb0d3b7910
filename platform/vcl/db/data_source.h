// TDataSource: the component between a dataset and its data links (the controls).
// It passes the dataset's data events to each link, tells of state changes
// (OnStateChange) and record changes (OnDataChange), and asks for the controls'
// values before a post (OnUpdateData). Disabled, it shows dsInactive and passes
// nothing. It forgets a dataset that goes. Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {

class TDataLink;
class TDataSet;
class TField;

class TDataSource : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner);
  void Destroy() override;

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* data_set);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state while enabled, else dsInactive.
  TDataSetState State() const { return state_; }
  // True when `data_set`'s master sources lead back to this one.
  bool IsLinkedTo(TDataSet* data_set) const;

  Event<void(TObject* sender, TField* field)> OnDataChange;
  Event<void(TObject* sender)> OnStateChange;
  Event<void(TObject* sender)> OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* data_set_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> data_links_;
};

}  // namespace vcl
