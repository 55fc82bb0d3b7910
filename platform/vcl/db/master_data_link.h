// TMasterDataLink: a detail dataset's link to its master's data source.
//
// FieldNames ("A;B") names master fields; Fields holds them, resolved through the
// master's GetFieldList whenever the link becomes active, its layout changes or the
// names change (an unknown name raises there and leaves Fields empty). While the
// detail dataset is open, OnMasterChange runs when the master opens, scrolls, moves to
// an insert, posts, cancels or changes a linked field, and OnMasterDisable when the
// master closes or the data source goes. Nothing runs without fields, and no change
// while the master sets a key. Not synchronised.
#pragma once

#include "platform/vcl/db/data_link.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

class TList;

class TMasterDataLink : public TDataLink {
 public:
  using inherited = TDataLink;

  // `data_set` is the detail.
  void Create(TDataSet* data_set);
  void Destroy() override;

  TDataSet* DetailDataSet() const { return detail_; }
  const String& FieldNames() const { return field_names_; }
  void SetFieldNames(const String& names);
  // The master's fields, as TField*.
  TList* Fields() const { return fields_; }

  Event<void(TObject* sender)> OnMasterChange;
  Event<void(TObject* sender)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  bool DetailOpen() const;

  TDataSet* detail_ = nullptr;
  String field_names_;
  TList* fields_ = nullptr;
};

}  // namespace vcl
