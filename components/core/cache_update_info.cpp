#include "components/core/cache_update_info.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "components/core/data_set.h"
#include "platform/vcl/classes/list.h"

namespace vl {

void* AllocBlobBlock(int32_t size) {
  const size_t bytes = static_cast<size_t>(size > 0 ? size : 0) + 1;
  void* block = std::calloc(bytes, 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBlobBlock(void* block) { std::free(block); }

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
  FList = vcl::New<vcl::TList>();
}

void TRecCacheUpdateInfoList::Destroy() {
  while (FList != nullptr && FList->Count() > 0) Delete(0);
  vcl::FreeAndNil(FList);
  inherited::Destroy();
}

int32_t TRecCacheUpdateInfoList::Count() const { return FList->Count(); }

TRecCacheUpdateInfo* TRecCacheUpdateInfoList::Get(int32_t index) const {
  return static_cast<TRecCacheUpdateInfo*>(FList->Get(index));
}

void TRecCacheUpdateInfoList::Put(int32_t index, TRecCacheUpdateInfo* item) { FList->Put(index, item); }

void TRecCacheUpdateInfoList::BookmarkOf(const TRecCacheUpdateInfo* item, vcl::TBookmark& bookmark) const {
  bookmark.assign(static_cast<size_t>(FOwner->BookmarkSize()), 0);
  if (item->pNewRecBuf != nullptr) FOwner->GetBookmarkData(item->pNewRecBuf, bookmark.data());
}

int32_t TRecCacheUpdateInfoList::Add(TRecCacheUpdateInfo* item) {
  const vcl::TUpdateRecordTypes inserted{vcl::rtInserted};
  if (item->CacheUpdOpType == inserted) {
    FList->Insert(0, item);
    return 0;
  }
  vcl::TBookmark bookmark;
  vcl::TBookmark other_bookmark;
  BookmarkOf(item, bookmark);
  for (int32_t i = 0; i < FList->Count(); ++i) {
    const TRecCacheUpdateInfo* other = Get(i);
    if (other->CacheUpdOpType == inserted) continue;
    BookmarkOf(other, other_bookmark);
    if (FOwner->CompareBookmarks(bookmark, other_bookmark) < 0) {
      FList->Insert(i, item);
      return i;
    }
  }
  return FList->Add(item);
}

void TRecCacheUpdateInfoList::Delete(int32_t index) {
  TRecCacheUpdateInfo* item = Get(index);
  FList->Delete(index);
  FOwner->ReleaseEntry(item);
}

int32_t TRecCacheUpdateInfoList::GetItemNo(const void* bookmark) const {
  vcl::TBookmark wanted(static_cast<size_t>(FOwner->BookmarkSize()));
  std::memcpy(wanted.data(), bookmark, wanted.size());
  vcl::TBookmark carried;
  for (int32_t i = 0; i < FList->Count(); ++i) {
    BookmarkOf(Get(i), carried);
    if (FOwner->CompareBookmarks(wanted, carried) == 0) return i;
  }
  return -1;
}

}  // namespace vl
