// TVlDataSet: opening, closing, reading records and moving the cursor.
#include <cstring>
#include <memory>
#include <optional>

#include "components/core/cache_update_info.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

// Opens and closes the dataset, reads records and moves the cursor. Each read or move goes to the
// journal's Cached operation when FCacheUpdateList exists and to the driver's Vl operation
// otherwise. InternalOpen prepares the journal, the constraints and the filter before the first
// move, and InternalClose takes them down before the fields are unbound. The Vl operations at the
// end only raise an abstract error and are there for driver classes to override.
void TVlDataSet::InternalOpen() {
  OpenPathTrace trace(u"TVlDataSet.InternalOpen");
  DiagTrace open(diagnoseOpen, u"open", u"TVlDataSet.InternalOpen");
  FMatchFieldsValid = false;
  // Comes before the first move, because InternalMoveFirst chooses its path by whether the journal
  // exists.
  if (FCachedUpdates) AllocCachedUpdateBuffers(true);
  try {
    FConstraintLayer = HasConstraints();
    if (FConstraintLayer) BeginConstrains();
    // Compiled before the first move, so that the move can already skip records the filter
    // rejects.
    if (Filtered()) ActivateFilters();
    InternalMoveFirst(true);
    PrepareCursor();
  } catch (...) {
    // A failed open is never closed, so the journal goes here.
    AllocCachedUpdateBuffers(false);
    throw;
  }
}

void TVlDataSet::InternalClose() {
  // While the fields still count their BLOB slots.
  SweepBlobs(false);
  // FMatchFields points at fields that DestroyFields may delete below, so the next match must
  // resolve them again.
  FMatchFieldsValid = false;
  if (Filtered()) DeactivateFilters();
  AllocCachedUpdateBuffers(false);
  // Uses the answer stored at open, so constraints added or removed since then do not change what
  // is undone.
  if (FConstraintLayer) EndConstrains();
  // Fields are unbound before they are destroyed. Only default fields are destroyed; others stay
  // with the dataset for the next open.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FExpIndex = false;
  FCanModify = false;
}

vcl::TGetResult TVlDataSet::GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) {
  // Read on every record: the element is made only while the switch is on.
  std::optional<OpenPathTrace> trace;
  if (diagnose1590_Open) trace.emplace(u"TVlDataSet.GetRecord");
  if (FCacheUpdateList != nullptr) return CachedGetRecord(buffer, mode, do_check);
  return VlGetRecord(buffer, mode, do_check);
}

vcl::TGetResult TVlDataSet::GetRecordInTempBuf(vcl::TGetMode mode, bool do_check) {
  // Lets a caller make the move and learn its result without touching its own buffers. The scratch
  // record starts zeroed and is freed on both paths.
  vcl::TRecordBuffer scratch = new uint8_t[FRecBufSize]();
  try {
    const vcl::TGetResult result = GetRecord(scratch, mode, do_check);
    FreeRecordBuffer(scratch);
    return result;
  } catch (...) {
    FreeRecordBuffer(scratch);
    throw;
  }
}

bool TVlDataSet::GetCurrentRecord(vcl::TRecordBuffer buffer) {
  // Refuses an empty dataset and an active buffer that does not stand for a current record, such
  // as one being inserted.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != vcl::bfCurrent) return false;
  // Puts the cursor on the active record first; gmCurrent reads wherever the cursor stands.
  UpdateCursorPos();
  return GetRecord(buffer, vcl::gmCurrent, false) == vcl::grOK;
}

bool TVlDataSet::IsMayBeSlow() {
  OpenPathTrace trace(u"TVlDataSet.IsMayBeSlow");
  // A filtered move may have to read and reject many records before one passes.
  return Filtered();
}

// In cached mode the journal exists; data_set_cached_navigation.cpp merges it.
vcl::TGetResult TVlDataSet::InternalMoveFirst(bool do_check) {
  return FCacheUpdateList != nullptr ? CachedMoveFirst(do_check) : VlInternalMoveFirst(do_check);
}
vcl::TGetResult TVlDataSet::InternalMoveLast(bool do_check) {
  return FCacheUpdateList != nullptr ? CachedMoveLast(do_check) : VlInternalMoveLast(do_check);
}
vcl::TGetResult TVlDataSet::InternalMoveNext(bool do_check) {
  // The journal's next and previous moves take no do_check, so the argument matters only on the
  // driver's path.
  return FCacheUpdateList != nullptr ? CachedMoveNext() : VlInternalMoveNext(do_check);
}
vcl::TGetResult TVlDataSet::InternalMovePrev(bool do_check) {
  return FCacheUpdateList != nullptr ? CachedMovePrev() : VlInternalMovePrev(do_check);
}

namespace {

// Shows the session's hour-glass while a move that may be slow runs, and restores it
// however the move ends.
template <class Move>
void WithHourGlass(TVlDataSet* data_set, Move move) {
  if (data_set->IsMayBeSlow()) data_set->DBSession()->SetSQLHourGlassOnScreen();
  try {
    move();
  } catch (...) {
    if (data_set->IsMayBeSlow()) data_set->DBSession()->RestoreFromSQLHourGlassOnScreen();
    throw;
  }
  if (data_set->IsMayBeSlow()) data_set->DBSession()->RestoreFromSQLHourGlassOnScreen();
}

}  // namespace

void TVlDataSet::InternalFirst() {
  // The TGetResult is dropped, so an empty dataset passes quietly and only an exception reports
  // trouble.
  WithHourGlass(this, [&] { InternalMoveFirst(true); });
}

void TVlDataSet::InternalLast() {
  WithHourGlass(this, [&] { InternalMoveLast(true); });
}

// The bookmark is stored inside the record buffer: with FBookmarkOfs at 120 it starts at buffer +
// 120.
void TVlDataSet::InternalSetToRecord(vcl::TRecordBuffer buffer) { InternalGotoBookmark(buffer + FBookmarkOfs); }

void TVlDataSet::InternalGotoBookmark(const void* bookmark) {
  if (FCacheUpdateList != nullptr) {
    CachedGotoBookmark(bookmark);
  } else {
    VlInternalGotoBookmark(bookmark);
  }
}

bool TVlDataSet::BookmarkValid(const vcl::TBookmark& bookmark) {
  if (bookmark.empty()) return false;
  if (FCacheUpdateList != nullptr) {
    // Not a pure test: in browse state it also resets the journal's current item before searching.
    if (State() == vcl::dsBrowse) FCacheUpdateList->CurItem = -1;
    // A record found in the journal is valid without asking the driver; item numbers start at
    // zero.
    if (FCacheUpdateList->GetItemNo(bookmark.data()) >= 0) return true;
  }
  return VlInternalBookmarkValid(bookmark.data());
}

void TVlDataSet::InternalHandleException() { vcl::Application()->HandleException(this); }

// A BCD value passes through its text, so a currency comes back as it went.
void TVlDataSet::DataConvert(vcl::TField* field, const void* source, void* dest, bool to_native) {
  if (field->DataType() != vcl::ftBCD) {
    inherited::DataConvert(field, source, dest, to_native);
    return;
  }
  if (to_native) {
    vcl::Currency value;
    // Both buffers are untyped, with no promised alignment, so values are copied bytewise. The
    // field's side must hold a Currency and the native side a whole TBcd, in either direction.
    std::memcpy(&value, source, sizeof value);
    const vcl::TBcd bcd = vcl::StrToBcd(vcl::CurrToStr(value));
    std::memcpy(dest, &bcd, sizeof bcd);
  } else {
    vcl::TBcd bcd;
    std::memcpy(&bcd, source, sizeof bcd);
    const vcl::Currency value = vcl::StrToCurr(vcl::BcdToStr(bcd));
    std::memcpy(dest, &value, sizeof value);
  }
}

// In cached mode an OnUpdateRecord handler makes even a read-only cursor editable, since the
// handler can write the changes itself.
bool TVlDataSet::GetCanModify() { return FCanModify || (FCachedUpdates && FOnUpdateRecord.Assigned()); }

vcl::Variant TVlDataSet::GetStateFieldValue(vcl::TDataSetState state, vcl::TField* field) {
  // Old and new field values exist only with cached updates, so both state accessors refuse the
  // request outside that mode.
  if (!FCachedUpdates) VlDatabaseError(this, SNoCachedUpdates);
  return inherited::GetStateFieldValue(state, field);
}

void TVlDataSet::SetStateFieldValue(vcl::TDataSetState state, vcl::TField* field, const vcl::Variant& value) {
  if (!FCachedUpdates) VlDatabaseError(this, SNoCachedUpdates);
  inherited::SetStateFieldValue(state, field, value);
}

// The driver's operations.
vcl::TGetResult TVlDataSet::VlInternalMoveFirst(bool) { vcl::AbstractError(); }
// These have no return statement, so they rely on vcl::AbstractError never returning; an override
// must return a real result.
vcl::TGetResult TVlDataSet::VlInternalMoveLast(bool) { vcl::AbstractError(); }
vcl::TGetResult TVlDataSet::VlInternalMoveNext(bool) { vcl::AbstractError(); }
vcl::TGetResult TVlDataSet::VlInternalMovePrev(bool) { vcl::AbstractError(); }
vcl::TGetResult TVlDataSet::VlGetRecord(vcl::TRecordBuffer, vcl::TGetMode, bool) { vcl::AbstractError(); }
void TVlDataSet::VlInternalGotoBookmark(const void*) { vcl::AbstractError(); }
bool TVlDataSet::VlInternalBookmarkValid(const void*) { vcl::AbstractError(); }
bool TVlDataSet::IsHandleNull() { vcl::AbstractError(); }
TVlAbsSession* TVlDataSet::GetDefaultSession() { vcl::AbstractError(); }
TVlAbsSessionList* TVlDataSet::GetSessions() { vcl::AbstractError(); }
void TVlDataSet::VlGetBlobColumns(TRecCacheUpdateInfo*) { vcl::AbstractError(); }
void TVlDataSet::VlPutBlobColumns(TRecCacheUpdateInfo*) { vcl::AbstractError(); }
void TVlDataSet::CacheUpdatesApplyModified(TRecCacheUpdateInfo*) { vcl::AbstractError(); }
void TVlDataSet::CacheUpdatesApplyInserted(TRecCacheUpdateInfo*) { vcl::AbstractError(); }
void TVlDataSet::CacheUpdatesApplyDeleted(TRecCacheUpdateInfo*) { vcl::AbstractError(); }

}  // namespace vl
