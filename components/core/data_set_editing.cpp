// TVlDataSet: the editing hooks, each the driver's operation outside cached mode and
// the journal's in it (data_set_cached.cpp).
#include "components/core/data_set.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

// Sends each editing hook to the journal when FCachedUpdates is set and to the matching VlInternal
// operation otherwise. Those operations only raise an abstract error here, so a driver class has
// to override the ones it uses outside cached mode.
void TVlDataSet::InternalAddRecord(vcl::TRecordBuffer buffer, bool append) {
  if (FCachedUpdates) {
    CachedUpdatesInsert(buffer, false);
  } else {
    VlInternalAddRecord(buffer, append);
  }
}

void TVlDataSet::InternalInsert() {
  if (FCachedUpdates) {
    CachedUpdatesInsert(ActiveBuffer(), true);
  } else {
    VlInternalInsert();
  }
  // Runs after either kind of insert, because the defaults are written into the active buffer that
  // the insert step has just worked on.
  SetDefaultConstraints(ActiveBuffer());
}

void TVlDataSet::InternalEdit() { FCachedUpdates ? CachedEdit() : VlInternalEdit(); }
void TVlDataSet::InternalPost() { FCachedUpdates ? CachedPost() : VlInternalPost(); }
void TVlDataSet::InternalCancel() { FCachedUpdates ? CachedCancel() : VlInternalCancel(); }
void TVlDataSet::InternalDelete() { FCachedUpdates ? CachedDelete() : VlInternalDelete(); }

void TVlDataSet::InternalRefresh() {
  // In cached mode a refresh does nothing at all, and FIsDatasetEmpty keeps its value.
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
