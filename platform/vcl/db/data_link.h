// TDataLink: a control's view of a data source's dataset: a window of BufferCount
// records of the dataset's ring, of which ActiveRecord (0 .. BufferCount - 1) is the
// dataset's active one. The dataset's ring holds at least the largest count of its
// links, and a changed count resizes an open dataset's ring.
//
// The data events arrive as the virtual notices: deFieldChange gives
// RecordChanged(field), deRecordChange RecordChanged(nil), deDataSetChange
// DataSetChanged, deDataSetScroll DataSetScrolled with the distance the window moved,
// deLayoutChange LayoutChanged, deUpdateRecord UpdateData, deCheckBrowseMode
// CheckBrowseMode, and a state change ActiveChanged and EditingChanged as they flip.
// Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/classes/persistent.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {

class TDataSet;
class TDataSource;
class TField;

class TDataLink : public TPersistent {
 public:
  using inherited = TPersistent;

  void Create() {}
  void Destroy() override;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  int32_t BufferCount() const { return buffer_count_; }
  void SetBufferCount(int32_t count);
  // The dataset's active record within this window; 0 while inactive. Setting it makes
  // another record of the window the dataset's active one (to read its fields).
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t value);
  // The dataset's records in this window.
  int32_t RecordCount() const;

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  // Keeps the dataset's active record inside the window.
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  int32_t buffer_count_ = 1;
  int32_t first_record_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

}  // namespace vcl
