// TVlDataSet: the editing hooks outside cached mode, each the driver's operation.
#include "components/core/data_set.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

void TVlDataSet::InternalAddRecord(vcl::TRecordBuffer buffer, bool append) { VlInternalAddRecord(buffer, append); }

void TVlDataSet::InternalInsert() {
  VlInternalInsert();
  SetDefaultConstraints(ActiveBuffer());
}

void TVlDataSet::InternalEdit() { VlInternalEdit(); }
void TVlDataSet::InternalPost() { VlInternalPost(); }
void TVlDataSet::InternalCancel() { VlInternalCancel(); }
void TVlDataSet::InternalDelete() { VlInternalDelete(); }

void TVlDataSet::InternalRefresh() {
  if (FCachedUpdates) return;
  FIsDatasetEmpty = false;
  VlInternalRefresh();
}

void TVlDataSet::VlInternalPost() { vcl::AbstractError(); }
void TVlDataSet::VlInternalCancel() { vcl::AbstractError(); }
void TVlDataSet::VlInternalAddRecord(vcl::TRecordBuffer, bool) { vcl::AbstractError(); }
void TVlDataSet::VlInternalInsert() { vcl::AbstractError(); }
void TVlDataSet::VlInternalEdit() { vcl::AbstractError(); }
void TVlDataSet::VlInternalDelete() { vcl::AbstractError(); }

}  // namespace vl
