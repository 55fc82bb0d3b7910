/*
 * Holds the cached changes of a dataset, one entry per record, with the new, saved and old copies
 * of its buffer and BLOBs. The list keeps insertions in front and the other entries in bookmark
 * order, and finds an entry by bookmark through an index built on demand. Changes of the list only
 * mark that index stale; the next GetItemNo rebuilds it. The owner dataset supplies bookmark size,
 * data and comparison and takes back deleted entries, so it must outlive a list that still has
 * any.
 */
#include "components/core/cache_update_info.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "components/core/data_set.h"
#include "platform/vcl/classes/list.h"

namespace vl {

void* AllocBlobBlock(int32_t size) {
  // One zero byte always follows the data: size 10 takes 11 bytes, and zero or a negative size
  // takes 1, so the block is never null.
  const size_t bytes = static_cast<size_t>(size > 0 ? size : 0) + 1;
  void* block = std::calloc(bytes, 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBlobBlock(void* block) { std::free(block); }

// The size gets a cell of its own because the lists hold pointers. It comes from new and the
// blocks from calloc, so each needs its own free function.
int32_t* AllocBlobSize(int32_t size) { return new int32_t(size); }

void FreeBlobSize(void* cell) { delete static_cast<int32_t*>(cell); }

namespace {

void FreeBlocks(vcl::TList*& list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->Count(); ++i) FreeBlobBlock(list->Get(i));
  vcl::FreeAndNil(list);
}

void FreeSizes(vcl::TList*& list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->Count(); ++i) FreeBlobSize(list->Get(i));
  vcl::FreeAndNil(list);
}

// Record buffers are released with delete[], so they must come from an array new.
void FreeRecord(vcl::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

}  // namespace

void TRecCacheUpdateInfo::Create() {
  inherited::Create();
  pNewBlobBuf = vcl::New<vcl::TList>();
  pSavedNewBlobBuf = vcl::New<vcl::TList>();
  pOldBlobBuf = vcl::New<vcl::TList>();
  pNewBlobSize = vcl::New<vcl::TList>();
  pSavedNewBlobSize = vcl::New<vcl::TList>();
  pOldBlobSize = vcl::New<vcl::TList>();
}

void TRecCacheUpdateInfo::Destroy() {
  FreeRecord(pNewRecBuf);
  FreeRecord(pSavedNewRecBuf);
  FreeRecord(pOldRecBuf);
  FreeBlocks(pNewBlobBuf);
  FreeBlocks(pSavedNewBlobBuf);
  FreeBlocks(pOldBlobBuf);
  FreeSizes(pNewBlobSize);
  FreeSizes(pSavedNewBlobSize);
  FreeSizes(pOldBlobSize);
  LastRecBookmark.clear();
  inherited::Destroy();
}

void TRecCacheUpdateInfoList::Create(TVlDataSet* owner) {
  inherited::Create();
  FOwner = owner;
}

void TRecCacheUpdateInfoList::Destroy() {
  while (!FList.empty()) Delete(0);
  inherited::Destroy();
}

int32_t TRecCacheUpdateInfoList::Count() const { return static_cast<int32_t>(FList.size()); }

TRecCacheUpdateInfo* TRecCacheUpdateInfoList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) vcl::ListIndexError(index);
  return FList[static_cast<size_t>(index)];
}

// The entry replaced is not released; that stays with the caller.
void TRecCacheUpdateInfoList::Put(int32_t index, TRecCacheUpdateInfo* item) {
  if (index < 0 || index >= Count()) vcl::ListIndexError(index);
  FList[static_cast<size_t>(index)] = item;
  FIndexValid = false;
}

void TRecCacheUpdateInfoList::BookmarkOf(const TRecCacheUpdateInfo* item, vcl::TBookmark& bookmark) const {
  // Zeroed first, so an entry without a new record buffer gets an all-zero bookmark of full
  // length.
  bookmark.assign(static_cast<size_t>(FOwner->BookmarkSize()), 0);
  if (item->pNewRecBuf != nullptr) FOwner->GetBookmarkData(item->pNewRecBuf, bookmark.data());
}

int32_t TRecCacheUpdateInfoList::Add(TRecCacheUpdateInfo* item) {
  const vcl::TUpdateRecordTypes inserted{vcl::rtInserted};
  FIndexValid = false;
  // The set must be exactly {rtInserted}; an entry with further types is sorted with the rest.
  if (item->CacheUpdOpType == inserted) {
    FList.push_front(item);
    return 0;
  }
  vcl::TBookmark bookmark;
  vcl::TBookmark other_bookmark;
  BookmarkOf(item, bookmark);
  for (int32_t i = 0; i < Count(); ++i) {
    const TRecCacheUpdateInfo* other = Get(i);
    if (other->CacheUpdOpType == inserted) continue;
    BookmarkOf(other, other_bookmark);
    // Goes before the first larger bookmark, so equal ones keep their order of arrival. With an
    // insertion at 0 and bookmarks 10 and 30 behind it, 20 lands at 2.
    if (FOwner->CompareBookmarks(bookmark, other_bookmark) < 0) {
      FList.insert(FList.begin() + i, item);
      return i;
    }
  }
  FList.push_back(item);
  return Count() - 1;
}

void TRecCacheUpdateInfoList::Delete(int32_t index) {
  // Get raises for a bad index before anything changes. The entry then leaves the list before the
  // owner releases it, so the list never holds a released one.
  TRecCacheUpdateInfo* item = Get(index);
  FList.erase(FList.begin() + index);
  FIndexValid = false;
  FOwner->ReleaseEntry(item);
}

int32_t TRecCacheUpdateInfoList::GetItemNo(const void* bookmark) const {
  const auto size = static_cast<size_t>(FOwner->BookmarkSize());
  if (!FIndexValid) {
    FIndex.clear();
    vcl::TBookmark carried;
    for (int32_t i = 0; i < Count(); ++i) {
      BookmarkOf(Get(i), carried);
      // emplace keeps the first position when bookmarks repeat, so the lowest index wins.
      FIndex.emplace(std::string(carried.begin(), carried.end()), i);
    }
    FIndexValid = true;
  }
  // Compares raw bytes, not by CompareBookmarks, and reads a full BookmarkSize from `bookmark`.
  const auto found = FIndex.find(std::string(static_cast<const char*>(bookmark), size));
  return found == FIndex.end() ? -1 : found->second;
}

}  // namespace vl
