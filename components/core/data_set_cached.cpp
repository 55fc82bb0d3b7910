// TVlDataSet in cached mode: the journal's life, the editing hooks that fill it, and
// applying, committing and dropping it.
#include <cstring>
#include <memory>

#include "components/core/cache_update_info.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

namespace {

// A synthetic bookmark takes the first 4 bytes of the bookmark area.
constexpr int32_t kSyntheticBookmarkBytes = 4;
// Synthetic bookmarks run downwards from -1 to this value, which leaves room for 32767 inserted
// entries at once.
constexpr int32_t kLowestSyntheticBookmark = -32767;

// An entry's type is a set with one element, so it can be compared with these and also subtracted
// from the set of shown types.
const vcl::TUpdateRecordTypes kInserted{vcl::rtInserted};
const vcl::TUpdateRecordTypes kModified{vcl::rtModified};
const vcl::TUpdateRecordTypes kDeleted{vcl::rtDeleted};
const vcl::TUpdateRecordTypes kUnmodified{vcl::rtUnmodified};

// The list holds pointers to int32_t, so each item must point to a live size.
int32_t SizeAt(vcl::TList* sizes, int32_t index) { return *static_cast<int32_t*>(sizes->Get(index)); }

}  // namespace

void TVlDataSet::CheckCachedUpdateMode() {
  if (!FCachedUpdates) VlDatabaseError(this, SNoCachedUpdates);
}

void TVlDataSet::AllocCachedUpdateBuffers(bool allocate) {
  if (allocate) {
    // A synthetic bookmark needs 4 bytes, so a shorter bookmark cannot carry one.
    if (BookmarkSize() < kSyntheticBookmarkBytes) VlDatabaseError(this, SVlCachedUpdatesNotSupported);
    if (FCacheUpdateList == nullptr) FCacheUpdateList = vcl::New<TRecCacheUpdateInfoList>(this);
  } else {
    vcl::FreeAndNil(FCacheUpdateList);
  }
}

// On a closed dataset only the flag changes. On an open one the buffers are rebuilt as well, and
// turning the mode off drops all pending changes.
void TVlDataSet::SetCachedUpdates(bool value) {
  if (State() == vcl::dsInactive || ComponentState().Contains(vcl::csDesigning)) {
    FCachedUpdates = value;
    return;
  }
  if (value == FCachedUpdates) return;
  // Refused before anything changes: the flag stays off and the buffers as they are.
  if (value && BookmarkSize() < kSyntheticBookmarkBytes) VlDatabaseError(this, SVlCachedUpdatesNotSupported);
  CheckBrowseMode();
  UpdateCursorPos();
  if (value) {
    FUpdateRecordTypes = {vcl::rtModified, vcl::rtInserted, vcl::rtUnmodified};
  } else {
    // Must run while the flag is still on, because CancelUpdates raises an error outside cached
    // mode.
    CancelUpdates();
  }
  FCachedUpdates = value;
  try {
    FreeFieldBuffers();
    // The ring is emptied before the layout is computed again: FreeRecordBuffer clears slots at
    // the current offsets, which must be those the buffers were made with.
    SetBufListSize(0);
    InitBufferPointers(true);
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without a complete ring the dataset cannot stay open, so it is closed before the error goes
    // on.
    SetState(vcl::dsInactive);
    CloseCursor();
    throw;
  }
  AllocCachedUpdateBuffers(value);
  Resync({});
}

bool TVlDataSet::GetUpdatesPending() const {
  if (FCacheUpdateList == nullptr) return false;
  for (int32_t i = 0; i < FCacheUpdateList->Count(); ++i) {
    if (FCacheUpdateList->Get(i)->CacheUpdOpType != kUnmodified) return true;
  }
  return false;
}

// A closed dataset answers with the empty set; an open one outside cached mode raises an error.
vcl::TUpdateRecordTypes TVlDataSet::GetUpdateRecordSet() {
  if (!Active()) return {};
  CheckCachedUpdateMode();
  return FUpdateRecordTypes;
}

void TVlDataSet::SetUpdateRecordSet(vcl::TUpdateRecordTypes value) {
  CheckCachedUpdateMode();
  CheckBrowseMode();
  UpdateCursorPos();
  FUpdateRecordTypes = value;
  // The buffers were filled under the old set, so they are read again under the new one.
  Resync({});
}

// An entry is found by the bookmark inside the buffer, not by the buffer's address, so any copy of
// the record finds it. Without a journal the answer is -1.
int32_t TVlDataSet::GetCachedUpdItemNo(const uint8_t* buffer) {
  if (buffer == nullptr || FCacheUpdateList == nullptr) return -1;
  return FCacheUpdateList->GetItemNo(buffer + FBookmarkOfs);
}

int32_t TVlDataSet::SyntheticBookmark(const uint8_t* buffer) const {
  int32_t value;
  std::memcpy(&value, buffer + FBookmarkOfs, sizeof value);
  return value;
}

void TVlDataSet::WriteSyntheticBookmark(vcl::TRecordBuffer buffer, int32_t value) {
  std::memcpy(buffer + FBookmarkOfs, &value, sizeof value);
}

// Gives one less than the lowest bookmark among the inserted entries, or -1 when there are none.
// With -3 and -1 in the journal the result is -4: the gap at -2 is not filled. The journal must
// exist.
int32_t TVlDataSet::GetNewBookmark() {
  int32_t result = -1;
  for (int32_t i = 0; i < FCacheUpdateList->Count(); ++i) {
    const TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(i);
    if (entry->CacheUpdOpType != kInserted) continue;
    const int32_t bookmark = SyntheticBookmark(entry->pNewRecBuf);
    if (bookmark <= result) result = bookmark - 1;
    if (result < kLowestSyntheticBookmark) VlDatabaseError(this, SVlCachedUpdatesOverflow);
  }
  return result;
}

// The copy carries the source's BLOB handles, so it is registered as a root; otherwise a sweep
// could drop values that only the journal still names.
vcl::TRecordBuffer TVlDataSet::NewEntryBuffer(const uint8_t* source) {
  auto* buffer = new uint8_t[FRecBufSize]();
  if (source != nullptr) std::memcpy(buffer, source, FRecBufSize);
  RegisterBlobRoot(buffer);
  return buffer;
}

void TVlDataSet::FreeEntryBuffer(vcl::TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  UnregisterBlobRoot(buffer);
  delete[] buffer;
  buffer = nullptr;
}

// All three buffers leave the root set before the entry is freed, so that no later sweep reads
// them.
void TVlDataSet::ReleaseEntry(TRecCacheUpdateInfo* entry) {
  if (entry == nullptr) return;
  for (const uint8_t* buffer : {entry->pNewRecBuf, entry->pSavedNewRecBuf, entry->pOldRecBuf}) {
    if (buffer != nullptr) UnregisterBlobRoot(buffer);
  }
  vcl::Free(entry);
}

// The entry's BLOB lists are filled while its type already tells the driver what the
// record is; the record itself is copied in after.
TRecCacheUpdateInfo* TVlDataSet::NewEntry(vcl::TUpdateRecordTypes type) {
  auto* entry = vcl::New<TRecCacheUpdateInfo>();
  try {
    entry->CacheUpdOpType = type;
    VlGetBlobColumns(entry);
    entry->pNewRecBuf = NewEntryBuffer(nullptr);
  } catch (...) {
    ReleaseEntry(entry);
    throw;
  }
  return entry;
}

void TVlDataSet::CachedUpdatesInsert(vcl::TRecordBuffer buffer, bool clear) {
  if (!FCachedUpdates) return;
  vcl::TBookmark last_bookmark;
  // The cursor's first record is remembered as the new entry's anchor. CachedGotoBookmark puts the
  // cursor there, since a synthetic bookmark means nothing to the cursor. With no first record the
  // anchor stays empty and that step is skipped.
  if (VlInternalMoveFirst(false) == vcl::grOK) {
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[FRecBufSize]());
    if (VlGetRecord(scratch.get(), vcl::gmCurrent, false) == vcl::grOK) {
      last_bookmark.resize(static_cast<size_t>(BookmarkSize()));
      GetBookmarkData(scratch.get(), last_bookmark.data());
    }
  }
  // Clearing comes before the bookmark is written, as it covers the bookmark area too.
  if (clear) std::memset(buffer, 0, FRecBufSize);
  TRecCacheUpdateInfo* entry = NewEntry(kInserted);
  try {
    // Written into the caller's buffer first and then copied, so that buffer and entry carry the
    // same bookmark and GetCachedUpdItemNo can match them.
    WriteSyntheticBookmark(buffer, GetNewBookmark());
    std::memcpy(entry->pNewRecBuf, buffer, FRecBufSize);
    entry->LastRecBookmark = last_bookmark;
    FCacheUpdateList->Add(entry);
  } catch (...) {
    ReleaseEntry(entry);
    throw;
  }
  FCacheUpdateList->CurItem = 0;
}

// An edit or delete of a record without an entry copies the record as it is, keeping
// its real bookmark, so that the merge finds the entry under the cursor's record.
void TVlDataSet::CachedEdit() {
  const int32_t index = GetCachedUpdItemNo(ActiveBuffer());
  TRecCacheUpdateInfo* entry = nullptr;
  const bool fresh = index < 0;
  if (fresh) {
    entry = NewEntry(kUnmodified);
    std::memcpy(entry->pNewRecBuf, ActiveBuffer(), FRecBufSize);
  } else {
    entry = FCacheUpdateList->Get(index);
  }
  try {
    // The first edit keeps the original in pOldRecBuf; later edits keep the last posted version in
    // pSavedNewRecBuf. If "a" was posted as "b" and is edited again, the old buffer holds "a", the
    // saved one "b", and a cancel returns to "b".
    if (entry->pOldRecBuf != nullptr) {
      FreeEntryBuffer(entry->pSavedNewRecBuf);
      entry->pSavedNewRecBuf = NewEntryBuffer(entry->pNewRecBuf);
      MoveBlobBuffer(entry->pNewBlobBuf, entry->pSavedNewBlobBuf, entry->pNewBlobSize, entry->pSavedNewBlobSize);
    } else {
      entry->pOldRecBuf = NewEntryBuffer(entry->pNewRecBuf);
      MoveBlobBuffer(entry->pNewBlobBuf, entry->pOldBlobBuf, entry->pNewBlobSize, entry->pOldBlobSize);
    }
    entry->SavedCacheUpdOpType = entry->CacheUpdOpType;
    // Even an inserted entry counts as modified while it is edited. Its former type waits in
    // SavedCacheUpdOpType for CachedPost or CachedCancel to put back.
    entry->CacheUpdOpType = kModified;
    FCacheUpdateList->CurItem = fresh ? FCacheUpdateList->Add(entry) : index;
  } catch (...) {
    if (fresh) ReleaseEntry(entry);
    throw;
  }
}

void TVlDataSet::CachedPost() {
  const int32_t index = FCacheUpdateList->CurItem;
  if (index < 0 || index >= FCacheUpdateList->Count()) return;
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  const bool inserted = entry->CacheUpdOpType == kInserted;
  const int32_t synthetic = SyntheticBookmark(entry->pNewRecBuf);
  std::memcpy(entry->pNewRecBuf, ActiveBuffer(), FRecBufSize);
  // The copy above has overwritten the bookmark area, so the entry's own synthetic bookmark is
  // restored; the entry is looked up by it.
  if (inserted) WriteSyntheticBookmark(entry->pNewRecBuf, synthetic);
  if (entry->pSavedNewRecBuf != nullptr) {
    FreeEntryBuffer(entry->pSavedNewRecBuf);
    ClearBlobBuffer(entry->pSavedNewBlobBuf, entry->pSavedNewBlobSize);
  }
  // An edited insert is still unknown to the table, so it must be applied as an insert and not as
  // a modification.
  if (entry->SavedCacheUpdOpType == kInserted) entry->CacheUpdOpType = kInserted;
}

void TVlDataSet::CachedCancel() {
  const int32_t index = FCacheUpdateList->CurItem;
  if (index < 0 || index >= FCacheUpdateList->Count()) return;
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  // A cancelled insert, or the first edit of a record that had no entry, leaves nothing worth
  // keeping, so the entry goes.
  if (entry->CacheUpdOpType == kInserted || entry->SavedCacheUpdOpType == kUnmodified) {
    FCacheUpdateList->Delete(index);
    FCacheUpdateList->CurItem = -1;
    return;
  }
  entry->CacheUpdOpType = entry->SavedCacheUpdOpType;
  if (entry->pSavedNewRecBuf != nullptr) {
    FreeEntryBuffer(entry->pNewRecBuf);
    // The saved buffer changes owner and stays registered as a root. Its old pointer is then
    // cleared, so that it is not released twice.
    entry->pNewRecBuf = entry->pSavedNewRecBuf;
    entry->pSavedNewRecBuf = nullptr;
    MoveBlobBuffer(entry->pSavedNewBlobBuf, entry->pNewBlobBuf, entry->pSavedNewBlobSize, entry->pNewBlobSize);
    ClearBlobBuffer(entry->pSavedNewBlobBuf, entry->pSavedNewBlobSize);
  }
}

void TVlDataSet::CachedDelete() {
  const int32_t index = GetCachedUpdItemNo(ActiveBuffer());
  if (index < 0) {
    TRecCacheUpdateInfo* entry = NewEntry(kDeleted);
    try {
      // The whole record is copied, bookmark included, so the entry can later be found from the
      // cursor's record.
      std::memcpy(entry->pNewRecBuf, ActiveBuffer(), FRecBufSize);
      FCacheUpdateList->CurItem = FCacheUpdateList->Add(entry);
    } catch (...) {
      ReleaseEntry(entry);
      throw;
    }
    return;
  }
  // The record's own entry, which the platform's positioning before a delete has
  // normally made current already.
  FCacheUpdateList->CurItem = index;
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  entry->SavedCacheUpdOpType = entry->CacheUpdOpType;
  entry->CacheUpdOpType = kDeleted;
}

// Copies despite its name: the source keeps its blocks. A target block is replaced only when the
// sizes differ, so 10 bytes over 4 get a new block and 10 over 10 reuse the old one. Every list
// must have as many items as the first.
void TVlDataSet::MoveBlobBuffer(vcl::TList* src_bufs, vcl::TList* dst_bufs, vcl::TList* src_sizes,
                                vcl::TList* dst_sizes) {
  for (int32_t i = 0; i < src_bufs->Count(); ++i) {
    const int32_t size = SizeAt(src_sizes, i);
    if (size != SizeAt(dst_sizes, i)) {
      FreeBlobBlock(dst_bufs->Get(i));
      dst_bufs->Put(i, AllocBlobBlock(size));
    }
    *static_cast<int32_t*>(dst_sizes->Get(i)) = size;
    if (size > 0 && src_bufs->Get(i) != nullptr && dst_bufs->Get(i) != nullptr) {
      std::memcpy(dst_bufs->Get(i), src_bufs->Get(i), static_cast<size_t>(size));
    }
  }
}

void TVlDataSet::ClearBlobBuffer(vcl::TList* bufs, vcl::TList* sizes) {
  for (int32_t i = 0; i < bufs->Count(); ++i) {
    *static_cast<int32_t*>(sizes->Get(i)) = 0;
    FreeBlobBlock(bufs->Get(i));
    bufs->Put(i, nullptr);
  }
}

// The buffer returned still belongs to the journal or the ring, so the caller must not free it. A
// record without an entry is its own old value, and an entry that was never edited gives its
// current one.
vcl::TRecordBuffer TVlDataSet::GetOldRecord() {
  UpdateCursorPos();
  const int32_t index = GetCachedUpdItemNo(ActiveBuffer());
  if (index < 0) return ActiveBuffer();
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  return entry->pOldRecBuf != nullptr ? entry->pOldRecBuf : entry->pNewRecBuf;
}

vcl::TUpdateStatus TVlDataSet::UpdateStatus() {
  CheckCachedUpdateMode();
  const int32_t index = GetCachedUpdItemNo(State() == vcl::dsCalcFields ? CalcBuffer() : ActiveBuffer());
  if (index < 0) return vcl::usUnmodified;
  const vcl::TUpdateRecordTypes type = FCacheUpdateList->Get(index)->CacheUpdOpType;
  if (type == kModified) return vcl::usModified;
  if (type == kInserted) return vcl::usInserted;
  if (type == kDeleted) return vcl::usDeleted;
  return vcl::usUnmodified;
}

// Only the upper bound is checked, so callers must not pass -1. Entries behind the deleted one
// move down, and CurItem is reset because it may no longer name the same entry.
void TVlDataSet::VlInternalRevertRecord(int32_t index) {
  if (index >= FCacheUpdateList->Count()) return;
  FCacheUpdateList->Delete(index);
  FCacheUpdateList->CurItem = -1;
}

namespace {

bool Editing(vcl::TDataSetState state) {
  return state == vcl::dsEdit || state == vcl::dsInsert || state == vcl::dsSetKey;
}

vcl::TUpdateKind KindOf(vcl::TUpdateRecordTypes type) {
  if (type == kInserted) return vcl::ukInsert;
  if (type == kDeleted) return vcl::ukDelete;
  return vcl::ukModify;
}

}  // namespace

// A handler that always answers uaRetry tries the entry for ever, as the callers of
// OnUpdateError expect: the retry is theirs to end.
bool TVlDataSet::ApplyEntry(int32_t index) {
  // The result tells ApplyUpdates what became of the entry: false when it was applied and deleted,
  // true when it was skipped and stays.
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  const vcl::TUpdateKind kind = KindOf(entry->CacheUpdOpType);
  for (;;) {
    // An assigned OnUpdateRecord replaces the appliers below: every path in this block returns,
    // raises or starts the loop again.
    if (FOnUpdateRecord.Assigned()) {
      // A handler that leaves the action alone counts as failed. uaRetry is accepted only from
      // OnUpdateError; here it ends in the bad action error.
      vcl::TUpdateAction action = vcl::uaFail;
      FOnUpdateRecord(this, kind, action);
      switch (action) {
        case vcl::uaApplied:
          FCacheUpdateList->Delete(index);
          return false;
        case vcl::uaSkip:
          return true;
        case vcl::uaAbort:
          vcl::Abort();
        case vcl::uaFail:
          break;
        default:
          VlDatabaseError(this, SVlCachedUpdatesBadUpdateActionValue);
      }
      EVlDatabaseError error(this, vcl::LoadResString(SVlCachedUpdatesApplyUpdatesError));
      if (FOnUpdateError.Assigned()) FOnUpdateError(this, error, kind, action);
      switch (action) {
        case vcl::uaFail:
          throw error;
        case vcl::uaAbort:
          vcl::Abort();
        case vcl::uaSkip:
          return true;
        case vcl::uaRetry:
          continue;
        default:
          VlDatabaseError(this, SVlCachedUpdatesBadUpdateActionValue);
      }
    }
    try {
      if (kind == vcl::ukModify) {
        CacheUpdatesApplyModified(entry);
      } else if (kind == vcl::ukInsert) {
        CacheUpdatesApplyInserted(entry);
      } else {
        CacheUpdatesApplyDeleted(entry);
      }
      // Deleted only after the applier has returned, so an entry that fails remains in the
      // journal.
      FCacheUpdateList->Delete(index);
      return false;
    } catch (vcl::EDatabaseError& error) {
      if (!FOnUpdateError.Assigned()) throw;
      vcl::TUpdateAction action = vcl::uaFail;
      FOnUpdateError(this, error, kind, action);
      switch (action) {
        case vcl::uaFail:
          throw;
        case vcl::uaAbort:
          vcl::Abort();
        case vcl::uaSkip:
          return true;
        case vcl::uaRetry:
          continue;
        default:
          VlDatabaseError(this, SVlCachedUpdatesBadUpdateActionValue);
      }
    }
  }
}

void TVlDataSet::ApplyUpdates() {
  // A pending edit is posted first, so that it reaches the journal and is applied with the rest.
  if (Editing(State())) Post();
  CheckCachedUpdateMode();
  // A closed dataset has no journal, so nothing to write.
  if (FCacheUpdateList == nullptr) return;
  UpdateCursorPos();
  FCacheUpdateList->CurItem = -1;
  int32_t index = 0;
  while (index < FCacheUpdateList->Count()) {
    const vcl::TUpdateRecordTypes type = FCacheUpdateList->Get(index)->CacheUpdOpType;
    if (type != kModified && type != kInserted && type != kDeleted) {
      FCacheUpdateList->Delete(index);
      continue;
    }
    // The index advances only past skipped entries, as a deletion moves the next one into its
    // place. With A, B and C and only B skipped, A goes at 0, B stays, C goes at 1, and the loop
    // ends with one entry.
    if (ApplyEntry(index)) ++index;
  }
  if (!IsEmpty()) Resync({});
}

// Drops nothing from the journal: ApplyEntry has already deleted what was applied, and skipped
// entries remain pending.
void TVlDataSet::CommitUpdates() {
  CheckCachedUpdateMode();
  if (FCacheUpdateList == nullptr) return;
  UpdateCursorPos();
  if (!IsEmpty()) Resync({});
}

void TVlDataSet::CancelUpdates() {
  // Leaves an open edit first, so that CachedCancel does not work on a journal that is already
  // emptied.
  Cancel();
  CheckCachedUpdateMode();
  if (FCacheUpdateList == nullptr) return;
  UpdateCursorPos();
  while (FCacheUpdateList->Count() > 0) VlInternalRevertRecord(0);
  if (!IsEmpty()) Resync({});
}

void TVlDataSet::RevertRecord() {
  if (Editing(State())) Cancel();
  CheckCachedUpdateMode();
  if (FCacheUpdateList == nullptr) return;
  UpdateCursorPos();
  vcl::TRecordBuffer buffer = nullptr;
  if (GetActiveRecBuf(buffer)) {
    const int32_t index = GetCachedUpdItemNo(buffer);
    // A record without an entry has nothing to revert, and VlInternalRevertRecord does not check
    // for -1 itself.
    if (index >= 0) VlInternalRevertRecord(index);
  }
  Resync({});
}

}  // namespace vl
