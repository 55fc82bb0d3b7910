// The cached-update journal: one TRecCacheUpdateInfo per record that a dataset in
// cached mode inserted, changed or deleted, kept by TRecCacheUpdateInfoList in a fixed
// order (inserts first, newest first; the others in their owner's bookmark order) so
// that the dataset can merge it with its cursor's records.
//
// An entry owns its record buffers (FRecBufSize bytes each, allocated with new[]) and
// the blocks of its six BLOB lists: one item per column, a block from AllocBlobBlock
// or nil, and a separately allocated 32-bit size cell from AllocBlobSize. The list
// unregisters an entry's record buffers from its owner's BLOB store when it frees the
// entry.
//
// GetItemNo is asked for every record the dataset reads in cached mode, so the list
// keeps an index from bookmark bytes to the first entry carrying them, rebuilt after
// the list changes. It holds because an entry's bookmark never changes while the list
// holds it, and because the drivers' bookmarks compare equal exactly when their bytes
// are equal. Not synchronised: a journal belongs to its dataset's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_types.h"

namespace vcl {
class TList;
}

namespace vl {

class TVlDataSet;

// A block of `size` bytes, zero-filled, with one more zero byte after them, so that a
// reader may treat the block's text as ending at its first zero byte.
W64DACORE_API void* AllocBlobBlock(int32_t size);
W64DACORE_API void FreeBlobBlock(void* block);
// A size cell of the BLOB lists, holding `size`.
W64DACORE_API int32_t* AllocBlobSize(int32_t size = 0);
W64DACORE_API void FreeBlobSize(void* cell);

class W64DACORE_API TRecCacheUpdateInfo : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create();
  void Destroy() override;

  vcl::TUpdateRecordTypes CacheUpdOpType{vcl::rtUnmodified};
  vcl::TUpdateRecordTypes SavedCacheUpdOpType{vcl::rtUnmodified};
  vcl::TRecordBuffer pNewRecBuf = nullptr;
  vcl::TRecordBuffer pSavedNewRecBuf = nullptr;
  vcl::TRecordBuffer pOldRecBuf = nullptr;
  vcl::TList* pNewBlobBuf = nullptr;
  vcl::TList* pSavedNewBlobBuf = nullptr;
  vcl::TList* pOldBlobBuf = nullptr;
  vcl::TList* pNewBlobSize = nullptr;
  vcl::TList* pSavedNewBlobSize = nullptr;
  vcl::TList* pOldBlobSize = nullptr;
  vcl::TBookmark LastRecBookmark;
  bool IsCurrentRow = false;
};

class W64DACORE_API TRecCacheUpdateInfoList : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create(TVlDataSet* owner);
  void Destroy() override;

  int32_t Count() const;
  TRecCacheUpdateInfo* Get(int32_t index) const;
  // Replaces the reference only: the entry that was there stays alive.
  void Put(int32_t index, TRecCacheUpdateInfo* item);
  TRecCacheUpdateInfo* Items(int32_t index) const { return Get(index); }
  // The index at which the entry was placed.
  int32_t Add(TRecCacheUpdateInfo* item);
  // Frees the entry.
  void Delete(int32_t index);
  // The first entry whose record carries `bookmark` (BookmarkSize bytes), or -1.
  int32_t GetItemNo(const void* bookmark) const;

  int32_t CurItem = 0;

 private:
  void BookmarkOf(const TRecCacheUpdateInfo* item, vcl::TBookmark& bookmark) const;

  // A deque: ApplyUpdates takes entries from the front one by one.
  std::deque<TRecCacheUpdateInfo*> FList;
  TVlDataSet* FOwner = nullptr;
  mutable std::unordered_map<std::string, int32_t> FIndex;
  mutable bool FIndexValid = false;
};

}  // namespace vl
