// TVlDataSet in cached mode: one sequence of records made of the journal's entries and
// the cursor's records. Inserted entries come first, newest first; the cursor's records
// follow in its order, a record that has an entry shown as that entry, or passed over
// when the entry's type is not shown. The journal's CurItem is the entry the dataset
// is on, -1 on a cursor record without one.
//
// While the dataset is on an inserted entry the cursor's position says nothing, so a
// move from the inserts into the cursor's records starts again at its first record.
// A first or last move that lands on an entry which the cursor's records would not
// deliver next marks it (FCachedLanded), so that the platform's read after the move
// delivers that entry rather than the one after it.
#include <cstring>
#include <memory>
#include <optional>

#include "components/core/cache_update_info.h"
#include "components/core/data_set.h"
#include "components/core/trace.h"

namespace vl {

namespace {

const vcl::TUpdateRecordTypes kInserted{vcl::rtInserted};

vcl::TGetResult Ended(vcl::TGetMode mode) { return mode == vcl::gmPrior ? vcl::grBOF : vcl::grEOF; }

}  // namespace

// One scratch buffer per move: R is the last read's result, K the index of the entry
// that carries the bookmark of the record read (-1 for none, and after a failed read).
class TVlDataSet::CachedRead {
 public:
  explicit CachedRead(TVlDataSet& data_set)
      : data_set_(data_set), scratch_(new uint8_t[data_set.FRecBufSize]()) {}

  vcl::TGetResult operator()(vcl::TGetMode mode) {
    R = data_set_.VlGetRecord(scratch_.get(), mode, false);
    K = R == vcl::grOK ? data_set_.GetCachedUpdItemNo(scratch_.get()) : -1;
    return R;
  }
  // The bookmark of the record read, or BookmarkSize zero bytes.
  vcl::TBookmark Bookmark() const {
    vcl::TBookmark bookmark(static_cast<size_t>(data_set_.BookmarkSize()));
    if (R == vcl::grOK) data_set_.GetBookmarkData(scratch_.get(), bookmark.data());
    return bookmark;
  }

  vcl::TGetResult R = vcl::grError;
  int32_t K = -1;

 private:
  TVlDataSet& data_set_;
  std::unique_ptr<uint8_t[]> scratch_;
};

namespace {

// Sets `flag` for the fetches of a window, and clears it however they end.
template <class Fetch>
int32_t WithSpeedFlag(bool& flag, bool value, Fetch fetch) {
  flag = value;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{flag};
  return fetch();
}

}  // namespace

bool TVlDataSet::OffJournalShowingUnmodified() const {
  return FCacheUpdateList != nullptr &&
         (FCacheUpdateList->CurItem < 0 || FCacheUpdateList->CurItem >= FCacheUpdateList->Count()) &&
         FUpdateRecordTypes.Contains(vcl::rtUnmodified);
}

int32_t TVlDataSet::GetNextRecords() {
  std::optional<OpenPathTrace> trace;
  if (diagnose1590_Open) trace.emplace(u"TVlDataSet.GetNextRecords");
  return WithSpeedFlag(FSpeed1, OffJournalShowingUnmodified(), [&] { return inherited::GetNextRecords(); });
}

int32_t TVlDataSet::GetPriorRecords() {
  std::optional<OpenPathTrace> trace;
  if (diagnose1590_Open) trace.emplace(u"TVlDataSet.GetPriorRecords");
  return WithSpeedFlag(FSpeed2, OffJournalShowingUnmodified(), [&] { return inherited::GetPriorRecords(); });
}

bool TVlDataSet::IsShown(int32_t index) const {
  return (FCacheUpdateList->Get(index)->CacheUpdOpType - FUpdateRecordTypes).Empty();
}

bool TVlDataSet::IsInsertedEntry(int32_t index) const {
  return index >= 0 && index < FCacheUpdateList->Count() && FCacheUpdateList->Get(index)->CacheUpdOpType == kInserted;
}

int32_t TVlDataSet::OldestInsert() const {
  int32_t oldest = -1;
  while (IsInsertedEntry(oldest + 1)) ++oldest;
  return oldest;
}

vcl::TGetResult TVlDataSet::CachedMoveFirst(bool do_check) {
  vcl::TGetResult result = VlInternalMoveFirst(do_check);
  const vcl::TGetResult cursor = result;
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  const bool u = FUpdateRecordTypes.Contains(vcl::rtUnmodified);
  FCachedLanded = false;
  journal.CurItem = -1;
  int32_t first = -1;
  for (int32_t i = 0; i < journal.Count() && first < 0; ++i) {
    if (IsShown(i)) first = i;
  }
  if (first < 0) return u ? result : vcl::grBOF;
  CachedRead read(*this);
  if (!u) {
    if (IsInsertedEntry(first)) {
      journal.CurItem = first;
    } else {
      read(vcl::gmCurrent);
      while (read.K < first && read.R == vcl::grOK) read(vcl::gmNext);
      journal.CurItem = read.K;
    }
  } else if (cursor != vcl::grOK || IsInsertedEntry(first)) {
    journal.CurItem = first;
    result = vcl::grOK;
  } else {
    read(vcl::gmCurrent);
    vcl::TBookmark entry(static_cast<size_t>(BookmarkSize()));
    GetBookmarkData(journal.Get(first)->pNewRecBuf, entry.data());
    if (CompareBookmarks(entry, read.Bookmark()) <= 0) journal.CurItem = first;
  }
  FCachedLanded = do_check && journal.CurItem >= 0 && (!u || cursor != vcl::grOK || IsInsertedEntry(journal.CurItem));
  return result;
}

vcl::TGetResult TVlDataSet::CachedMoveLast(bool do_check) {
  vcl::TGetResult result = VlInternalMoveLast(do_check);
  const vcl::TGetResult cursor = result;
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  const bool u = FUpdateRecordTypes.Contains(vcl::rtUnmodified);
  FCachedLanded = false;
  journal.CurItem = -1;
  int32_t last = -1;
  for (int32_t i = journal.Count() - 1; i >= 0 && last < 0; --i) {
    if (IsShown(i)) last = i;
  }
  if (last < 0) return u ? result : vcl::grEOF;
  CachedRead read(*this);
  if (!u) {
    if (IsInsertedEntry(last)) {
      VlInternalMoveFirst(false);
      journal.CurItem = last;
    } else {
      read(vcl::gmCurrent);
      while ((read.K > last || read.K == -1) && read.R == vcl::grOK) read(vcl::gmPrior);
      journal.CurItem = read.K;
    }
  } else if (cursor != vcl::grOK) {
    journal.CurItem = last;
    result = vcl::grOK;
  } else if (!IsInsertedEntry(last)) {
    // The cursor's records deliver the entry when they reach it.
    read(vcl::gmCurrent);
    vcl::TBookmark entry(static_cast<size_t>(BookmarkSize()));
    GetBookmarkData(journal.Get(last)->pNewRecBuf, entry.data());
    if (CompareBookmarks(entry, read.Bookmark()) >= 0) journal.CurItem = last;
  }
  FCachedLanded = do_check && journal.CurItem >= 0 && (!u || cursor != vcl::grOK || IsInsertedEntry(journal.CurItem));
  return result;
}

vcl::TGetResult TVlDataSet::CachedMoveNext() {
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  const bool u = FUpdateRecordTypes.Contains(vcl::rtUnmodified);
  const bool i = FUpdateRecordTypes.Contains(vcl::rtInserted);
  const int32_t current = journal.CurItem;
  const bool on = current >= 0 && current < journal.Count();
  CachedRead read(*this);
  const auto pass_hidden = [&] {
    while (read.K >= 0 && !IsShown(read.K) && read.R == vcl::grOK) read(vcl::gmNext);
    journal.CurItem = read.K;
    return read.R;
  };
  if (u && on && IsInsertedEntry(current)) {
    if (i && IsInsertedEntry(current + 1)) {
      journal.CurItem = current + 1;
      return vcl::grOK;
    }
    journal.CurItem = -1;
    VlInternalMoveFirst(false);
    read(vcl::gmCurrent);
    return pass_hidden();
  }
  if (u) {
    journal.CurItem = -1;
    read(vcl::gmNext);
    return pass_hidden();
  }
  if (on) {
    int32_t next = -1;
    for (int32_t j = current + 1; j < journal.Count() && next < 0; ++j) {
      if (IsShown(j)) next = j;
    }
    if (next < 0) return vcl::grEOF;
    if (IsInsertedEntry(next)) {
      journal.CurItem = next;
      return vcl::grOK;
    }
    if (IsInsertedEntry(current)) VlInternalMoveFirst(false);
    read(vcl::gmCurrent);
    journal.CurItem = -1;
    while ((read.K == -1 || read.K < next || !IsShown(read.K)) && read.R == vcl::grOK) read(vcl::gmNext);
    journal.CurItem = read.K;
    return read.R;
  }
  journal.CurItem = -1;
  read(vcl::gmNext);
  while ((read.K == -1 || !IsShown(read.K)) && read.R == vcl::grOK) read(vcl::gmNext);
  journal.CurItem = read.K;
  return read.R;
}

vcl::TGetResult TVlDataSet::CachedMovePrev() {
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  const bool u = FUpdateRecordTypes.Contains(vcl::rtUnmodified);
  const bool i = FUpdateRecordTypes.Contains(vcl::rtInserted);
  const int32_t current = journal.CurItem;
  const bool on = current >= 0 && current < journal.Count();
  CachedRead read(*this);
  // Before the cursor's first record come the inserted entries, the oldest last.
  const auto to_inserts = [&](vcl::TGetResult otherwise) {
    const int32_t oldest = i ? OldestInsert() : -1;
    if (oldest < 0) return otherwise;
    journal.CurItem = oldest;
    return vcl::grOK;
  };
  if (u && on && IsInsertedEntry(current)) {
    if (current > 0 && i) {
      journal.CurItem = current - 1;
      return vcl::grOK;
    }
    return vcl::grBOF;
  }
  if (u) {
    read(vcl::gmPrior);
    journal.CurItem = -1;
    if (read.R == vcl::grBOF) return to_inserts(vcl::grBOF);
    if (read.R != vcl::grOK) return read.R;
    while (read.K >= 0 && !IsShown(read.K) && read.R == vcl::grOK) read(vcl::gmPrior);
    journal.CurItem = read.K;
    if (read.R == vcl::grBOF) return to_inserts(vcl::grBOF);
    return read.R;
  }
  if (on) {
    int32_t prior = -1;
    for (int32_t j = current - 1; j >= 0 && prior < 0; --j) {
      if (IsShown(j)) prior = j;
    }
    if (prior < 0) return vcl::grBOF;
    if (IsInsertedEntry(prior)) {
      VlInternalMoveFirst(false);
      journal.CurItem = prior;
      return vcl::grOK;
    }
    read(vcl::gmCurrent);
    journal.CurItem = -1;
    while ((read.K == -1 || read.K > prior || !IsShown(read.K)) && read.R == vcl::grOK) read(vcl::gmPrior);
    journal.CurItem = read.K;
    return read.R;
  }
  journal.CurItem = -1;
  read(vcl::gmPrior);
  while ((read.K == -1 || !IsShown(read.K)) && read.R == vcl::grOK) read(vcl::gmPrior);
  journal.CurItem = read.K;
  if (read.R != vcl::grOK) return to_inserts(read.R);
  return read.R;
}

vcl::TGetResult TVlDataSet::CachedGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) {
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  for (;;) {
    vcl::TGetResult result;
    if (mode == vcl::gmCurrent) {
      result = vcl::grOK;
    } else if (FCachedLanded && (mode == vcl::gmNext || mode == vcl::gmPrior)) {
      FCachedLanded = false;
      result = vcl::grOK;
    } else if (mode == vcl::gmNext) {
      result = CachedMoveNext();
    } else if (mode == vcl::gmPrior) {
      result = CachedMovePrev();
    } else {
      result = vcl::grError;
    }
    const int32_t current = journal.CurItem;
    if (current >= 0 && current < journal.Count()) {
      if (!IsShown(current)) {
        result = Ended(mode);
      } else {
        // The copied slots are the entry's own BLOB values, which its buffer keeps
        // alive as a root, so they stay: emptying them would show an edited BLOB as
        // empty.
        std::memcpy(buffer, journal.Get(current)->pNewRecBuf, FRecBufSize);
        GetCalcFields(buffer);
      }
    } else if (FUpdateRecordTypes.Contains(vcl::rtUnmodified)) {
      // The move has decided; the read only fills the buffer.
      VlGetRecord(buffer, vcl::gmCurrent, do_check);
    } else {
      result = Ended(mode);
    }
    if (result != vcl::grOK || mode == vcl::gmCurrent || DoFiltering(buffer)) return result;
  }
}

void TVlDataSet::CachedFollowCursor() {
  FCachedLanded = false;
  CachedRead read(*this);
  read(vcl::gmCurrent);
  FCacheUpdateList->CurItem = read.K;
}

void TVlDataSet::CachedGotoBookmark(const void* bookmark) {
  TRecCacheUpdateInfoList& journal = *FCacheUpdateList;
  FCachedLanded = false;
  journal.CurItem = journal.GetItemNo(bookmark);
  if (IsInsertedEntry(journal.CurItem)) {
    // The cursor goes to the record that was first when the record was inserted.
    const vcl::TBookmark& last = journal.Get(journal.CurItem)->LastRecBookmark;
    if (!last.empty()) VlInternalGotoBookmark(last.data());
    return;
  }
  // Also when the platform's current record is unknown (-1): that is when the
  // platform positions the cursor after it forgot where it was.
  VlInternalGotoBookmark(bookmark);
}

}  // namespace vl
