// TDataSet: opening, closing, moving, bookmarks, refreshing and finding.
#include <cstring>

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

void TDataSet::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  table.AddBoolean(u"Active", this, &TDataSet::Active, &TDataSet::SetActive, false);
  table.AddBoolean(u"AutoCalcFields", this, &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields, true);
  table.AddBoolean(u"Filtered", this, &TDataSet::Filtered, &TDataSet::SetFiltered, false);
  // The predicate is evaluated when storing is asked about, so a table described while the
  // collection was empty still answers correctly after items are added.
  table.AddCollection(u"Constraints", this, &TDataSet::Constraints,
                      [](TDataSet* self) { return self->Constraints()->Count() > 0; });
}

void TDataSet::Open() { SetActive(true); }

void TDataSet::Close() { SetActive(false); }

// While the component is being read from a stream the value is only remembered, and Loaded applies
// it. Setting the present value again does nothing, so closing a closed dataset fires no events. A
// failed open goes back to dsInactive, releases what was acquired and rethrows without reaching
// DoAfterOpen.
void TDataSet::SetActive(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      // Default fields are wanted only when the dataset has none, so fields made beforehand are
      // kept.
      SetDefaultFields(FieldCount() == 0);
      OpenCursor(false);
      SetState(dsBrowse);
    } catch (...) {
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (...) {
        // The open's error is the one to report.
      }
      throw;
    }
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // BeforeClose is skipped during destruction, while the cursor is still closed and AfterClose
    // still runs.
    if (!ComponentState().Contains(csDestroying)) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::Loaded() {
  inherited::Loaded();
  if (streamed_active_) {
    // Cleared before opening, so an open that raises does not leave the request pending.
    streamed_active_ = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor(bool info_query) {
  // A query for information fills the field definitions and leaves the cursor and the buffers
  // alone.
  if (info_query) {
    InternalInitFieldDefs();
    return;
  }
  InternalOpen();
  buffer_count_ = LinksBufferCount();
  // The list is sized one above the window: a window of 3 records asks for 4.
  SetBufListSize(buffer_count_ + 1);
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
}

// Buffers go before the driver closes. This also runs after a failed open, even one where
// InternalOpen itself raised, so InternalClose has to cope with a half-opened driver.
void TDataSet::CloseCursor() {
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
}

// Moving.

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // One record is fetched first to give the window an active row; the rest of the window is
    // filled only if that succeeded.
    if (GetNextRecord()) GetNextRecords();
  } catch (...) {
    // The buffers are already cleared here, so the links must hear of the change even though the
    // move failed.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Mirrors First: the driver goes to its end and the window is filled backwards.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    if (GetPriorRecord()) GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records actually moved, which is short of distance when an end is
// met. With ten rows, a full window of 3 and the first row active, MoveBy(4) steps twice inside
// the window, fetches twice, returns 4 and reports a scroll of 2.
int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
  bof_ = false;
  eof_ = false;
  int32_t moved = 0;
  int32_t scrolled = 0;  // how far the window moved, forward positive
  // A shift larger than the window leaves none of its old rows, so the links get a full change
  // instead of a scroll distance.
  auto notify = [&] {
    if (scrolled > buffer_count_ || scrolled < -buffer_count_) {
      DataEvent(deDataSetChange, 0);
    } else {
      DataEvent(deDataSetScroll, scrolled);
    }
  };
  try {
    for (; distance > 0; --distance, ++moved) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
        continue;
      }
      // Read before the fetch, which can raise record_count_. In a window that is not yet full the
      // new record is appended and no row shifts.
      const bool rotates = record_count_ == buffer_count_;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (rotates) ++scrolled;
      active_record_ = record_count_ - 1;
    }
    for (; distance < 0; ++distance, --moved) {
      if (active_record_ > 0) {
        --active_record_;
        continue;
      }
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      // A record fetched backwards goes in at the front, so the rows shift even when the window is
      // not full.
      --scrolled;
      active_record_ = 0;
    }
  } catch (...) {
    // Steps made before the error stand, so the links are told of them first.
    notify();
    throw;
  }
  notify();
  DoAfterScroll();
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // The driver's cursor is put on the active record, so that Resync reads the window again around
  // it.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

// Bookmarks.

TBookmark TDataSet::GetBookmark() {
  const TDataSetState state = State();
  // A bookmark exists only for a record the driver already holds; a row being inserted gives an
  // empty one.
  if ((state != dsBrowse && state != dsEdit && state != dsInsert) || record_count_ == 0 ||
      GetBookmarkFlag(ActiveBuffer()) != bfCurrent || bookmark_size_ <= 0) {
    return {};
  }
  TBookmark bookmark(static_cast<size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // Returns before CheckBrowseMode, so an empty bookmark leaves a pending edit untouched.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// Finding.

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const String&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const String&, const Variant&, const String&) { return Null(); }

// The driver's hooks; the abstract ones raise EAbstractError.

TRecordBuffer TDataSet::AllocRecordBuffer() { return nullptr; }

// Matches AllocRecordBuffer, which hands out nil; a driver that allocates memory has to override
// both.
void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) { buffer = nullptr; }

TGetResult TDataSet::GetRecord(TRecordBuffer, TGetMode, bool) { return grError; }

void TDataSet::GetBookmarkData(TRecordBuffer, void*) {}

void TDataSet::SetBookmarkData(TRecordBuffer, const void*) {}

TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }

void TDataSet::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}

void TDataSet::InternalFirst() { AbstractError(); }

void TDataSet::InternalLast() { AbstractError(); }

void TDataSet::InternalSetToRecord(TRecordBuffer) { AbstractError(); }

void TDataSet::InternalGotoBookmark(const void*) { AbstractError(); }

void TDataSet::InternalInitRecord(TRecordBuffer) { AbstractError(); }

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { AbstractError(); }

void TDataSet::InternalDelete() { AbstractError(); }

void TDataSet::InternalPost() { AbstractError(); }

void TDataSet::InternalRefresh() { AbstractError(); }

void TDataSet::InternalHandleException() { AbstractError(); }

}  // namespace vcl
