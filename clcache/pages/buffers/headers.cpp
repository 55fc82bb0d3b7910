/*
 * Supplies page and buffer headers, recycling them through one spare slot per file and a tracking
 * list per kind. Taking tries the file's spare and then the heap; giving fills an empty slot or
 * else unlinks and deletes. A spare stays linked and counted, so counts and memory tags change
 * only in make and unlinkAndFree. The two kinds share the template code but have their own mutex,
 * list and count.
 */
#include "clcache/pages/buffers/headers.h"

#include <new>

#include "clcache/files/open_file.h"
#include "clcache/support/messages/memory_tags.h"
#include "core/vq_sync.h"

namespace {

// Clears a header for reuse, keeping its tracking links.
template <typename H>
H* clear(H* header) {
  // The neighbours in the list still point at this header, so lost links would break the list when
  // one of them is unlinked.
  H* next = header->trackNext;
  H* previous = header->trackPrevious;
  header->~H();
  // Built anew in place because the atomic use count of a Pch rules out plain assignment.
  new (header) H{};
  header->trackNext = next;
  header->trackPrevious = previous;
  return header;
}

// A null result means no file or an empty slot, and the caller then turns to the heap.
template <typename H>
H* takeSpare(VQHANDLE mutex, void** spare) {
  if (!spare) return nullptr;
  VQMutexAcquire(mutex);
  auto* header = static_cast<H*>(*spare);
  *spare = nullptr;
  if (header) clear(header);  // its links change under this mutex only
  VQMutexRelease(mutex);
  return header;
}

// Test and store share one hold of the mutex, so two threads giving at once cannot both fill the
// slot and lose a header. On false the caller still owns the header.
bool keepSpare(VQHANDLE mutex, void** spare, void* header) {
  if (!spare) return false;
  VQMutexAcquire(mutex);
  const bool kept = *spare == nullptr;
  if (kept) *spare = header;
  VQMutexRelease(mutex);
  return kept;
}

}  // namespace

VcdeHeaderTracking::VcdeHeaderTracking(VcdeMemoryTags* tags) : tags_(tags) {
  if (tags_) {
    lchTag_ = tags_->registerTag("Lch");
    pchTag_ = tags_->registerTag("Pch");
    contextTag_ = tags_->registerTag("PageAllocCtx");
  }
  // A failed creation leaves no handle, which ready() reports and the destructor skips.
  if (VQMutexCreate("vcde::Lch tracking mutex", 0, &lchMutex_) < 0) lchMutex_ = VQ_NO_HANDLE;
  if (VQMutexCreate("vcde::Pch tracking mutex", 0, &pchMutex_) < 0) pchMutex_ = VQ_NO_HANDLE;
}

VcdeHeaderTracking::~VcdeHeaderTracking() {
  // Freeing takes the tracking mutexes, so it comes before they are destroyed.
  freeAll();
  if (lchMutex_ != VQ_NO_HANDLE) VQMutexDestroy(lchMutex_);
  if (pchMutex_ != VQ_NO_HANDLE) VQMutexDestroy(pchMutex_);
}

template <typename H>
H* VcdeHeaderTracking::make(VQHANDLE mutex, List<H>& list, std::atomic<uint32_t>& count, uint32_t tag,
                            uint32_t bytes) {
  // Reached only after the spare was tried, so the seam refuses new headers but not spares.
  if (failHeaders.load(std::memory_order_relaxed)) return nullptr;
  H* header = new (std::nothrow) H{};
  if (!header) return nullptr;
  VQMutexAcquire(mutex);
  // The new header becomes the head and its trackPrevious stays null, which is how unlinkAndFree
  // recognises the head.
  header->trackNext = list.head;
  if (list.head) list.head->trackPrevious = header;
  list.head = header;
  VQMutexRelease(mutex);
  count.fetch_add(1, std::memory_order_relaxed);
  if (tags_) tags_->add(tag, bytes, 1);
  return header;
}

template <typename H>
void VcdeHeaderTracking::unlinkAndFree(VQHANDLE mutex, List<H>& list, std::atomic<uint32_t>& count, uint32_t tag,
                                       uint32_t bytes, H* header) {
  VQMutexAcquire(mutex);
  if (header->trackPrevious) {
    header->trackPrevious->trackNext = header->trackNext;
  } else {
    list.head = header->trackNext;
  }
  if (header->trackNext) header->trackNext->trackPrevious = header->trackPrevious;
  VQMutexRelease(mutex);
  count.fetch_sub(1, std::memory_order_relaxed);
  if (tags_) tags_->subtract(tag, bytes, 1);
  delete header;
}

// A file's spares are taken and given under the tracking mutex of their kind: headers
// of one file are dropped from several threads at once.
Lch* VcdeHeaderTracking::takeLch(CachedFile* file) {
  if (Lch* spare = takeSpare<Lch>(lchMutex_, file ? &file->cachedPageHeader : nullptr)) return spare;
  return make(lchMutex_, lchs_, lchCount_, lchTag_, kLchTrackedBytes);
}

Pch* VcdeHeaderTracking::takePch(CachedFile* file) {
  if (Pch* spare = takeSpare<Pch>(pchMutex_, file ? &file->cachedBufferHeader : nullptr)) return spare;
  return make(pchMutex_, pchs_, pchCount_, pchTag_, kPchTrackedBytes);
}

void VcdeHeaderTracking::giveLch(CachedFile* file, Lch* header) {
  if (!keepSpare(lchMutex_, file ? &file->cachedPageHeader : nullptr, header))
    unlinkAndFree(lchMutex_, lchs_, lchCount_, lchTag_, kLchTrackedBytes, header);
}

void VcdeHeaderTracking::givePch(CachedFile* file, Pch* header) {
  if (!keepSpare(pchMutex_, file ? &file->cachedBufferHeader : nullptr, header))
    unlinkAndFree(pchMutex_, pchs_, pchCount_, pchTag_, kPchTrackedBytes, header);
}

// Spares are freed too, but the files' slots are not reset and must not be used afterwards. The
// heads are read outside the mutexes, so no other thread may take or give headers meanwhile.
void VcdeHeaderTracking::freeAll() {
  while (lchs_.head) unlinkAndFree(lchMutex_, lchs_, lchCount_, lchTag_, kLchTrackedBytes, lchs_.head);
  while (pchs_.head) unlinkAndFree(pchMutex_, pchs_, pchCount_, pchTag_, kPchTrackedBytes, pchs_.head);
}
