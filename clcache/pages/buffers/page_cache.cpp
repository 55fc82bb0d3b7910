/*
 * Hands out page headers, buffer headers and page memory, and takes them back. NewBufferHeader
 * gets its block through AllocPageMemory, which tries the level 1, then a reclaim pass, then
 * growth; the caller joins the buffer to a header from NewPageHeader. Release cuts that link
 * first, then returns the memory and lets go of each header. CreatePageCache must have succeeded
 * before any of this runs.
 */
#include "clcache/pages/buffers/page_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/page_file.h"
#include "core/vq_sync.h"

namespace {

// Page headers whose last step (freeing, the file's page count and perhaps the file's
// removal) waits until this thread leaves the cache-domain mutex, so that the file-list
// mutex is never taken under it.
struct DeferredDrop {
  // Kept per entry because the deferred list belongs to the thread and may mix managers.
  VcdeBufferManager* manager;
  Lch* header;
};
// Counts this thread's domain locks over all managers; deferred drops wait until it is back at 0.
thread_local int t_domainDepth = 0;
thread_local std::vector<DeferredDrop> t_deferred;

// A zero use count is not enough, since a kept buffer stays until its flag is cleared.
bool Releasable(const Pch* buffer) {
  return buffer->useCount.load(std::memory_order_acquire) == 0 && !(buffer->flags & kPchKept);
}

// A releasable buffer without page header: its memory back (unless listed), the header
// to the file's spare or the heap once it is out of the level-1 list.
void ReleaseDetached(VcdeBufferManager& manager, Pch* buffer, CachedFile* file) {
  if (buffer->flags & kPchListed) return;
  FreeBufferMemory(manager, buffer);
  // If the buffer was pinned in the meantime, FreeBufferMemory has put it back in the list, and
  // its header must then live on.
  if (!(buffer->flags & kPchInList)) manager.tracking.givePch(file, buffer);
}

void FinishDrop(VcdeBufferManager& manager, Lch* header) {
  if (t_domainDepth > 0) {
    t_deferred.push_back({&manager, header});
    return;
  }
  PageDropHeader(manager, header);
}

// The header's buffer leaves it and is released when nobody uses it (a pinned one stays
// in the level-1 list until reclaim finds it unused).
void DetachAndRelease(VcdeBufferManager& manager, Lch* header) {
  // The file is read from the header, so this has to run before FinishDrop, which may free it.
  Pch* buffer = header->buffer;
  if (!buffer) return;
  header->buffer = nullptr;
  buffer->page = nullptr;
  if (Releasable(buffer)) ReleaseDetached(manager, buffer, header->file);
}

}  // namespace

VcdeBufferManager::VcdeBufferManager(const VcdeBufferEnvironment& environment)
    : tracking(environment.tags), environment_(environment) {
  // A constructor cannot return a status, so a failed mutex shows up later as 101 from
  // CreatePageCache.
  if (VQMutexCreate("vcde::cache domain mutex", VQ_MUTEX_SPIN, &domainMutex_) < 0) domainMutex_ = VQ_NO_HANDLE;
  if (VQMutexCreate("vcde::Plan C Serialize mutex", 0, &passMutex_) < 0) passMutex_ = VQ_NO_HANDLE;
}

VcdeBufferManager::~VcdeBufferManager() {
  // The level 1 has this object as its host, so it is released while the mutexes and the tracking
  // still exist.
  DestroyPageCache();
  if (domainMutex_ != VQ_NO_HANDLE) VQMutexDestroy(domainMutex_);
  if (passMutex_ != VQ_NO_HANDLE) VQMutexDestroy(passMutex_);
}

uint16_t VcdeBufferManager::CreatePageCache(uint32_t sizeKb) {
  if (level1_ || domainMutex_ == VQ_NO_HANDLE || passMutex_ == VQ_NO_HANDLE || !tracking.ready()) return 101;
  L1Environment environment{this, environment_.segments, environment_.tags, environment_.totalMemory};
  IML1Cache* cache = nullptr;
  if (CreateL1Cache(sizeKb, environment, &cache) != 0) return 101;
  level1_ = static_cast<CL1Cache*>(cache);
  pins.level1 = level1_;
  settingKb_ = recordedKb_ = sizeKb;
  return 0;
}

// May run twice, as the destructor calls it again after an engine stop; a null cache is skipped.
void VcdeBufferManager::DestroyPageCache() {
  if (level1_) level1_->Release();
  level1_ = nullptr;
  pins.level1 = nullptr;
  stats.reset();
  emptyPasses_ = 0;
  emptyScanned_ = 0;
}

bool VcdeBufferManager::HoldsCacheDomain() { return t_domainDepth > 0; }

void VcdeBufferManager::lockCacheDomain() {
  VQMutexAcquire(domainMutex_);
  ++t_domainDepth;
}

void VcdeBufferManager::unlockCacheDomain() {
  --t_domainDepth;
  VQMutexRelease(domainMutex_);
  if (t_domainDepth > 0 || t_deferred.empty()) return;
  std::vector<DeferredDrop> drops;
  // The mutex is already free here. The list is emptied first because a drop may lock and unlock
  // the domain again, and that inner unlock must not run the same entries.
  drops.swap(t_deferred);
  for (const DeferredDrop& drop : drops) PageDropHeader(*drop.manager, drop.header);
}

// Unlike DropPageHeader, this does not take the header out of the level-1 hash, which is left to
// the caller.
void VcdeBufferManager::releaseStaleHeader(VcdeRequestFrame* frame, Lch* header) {
  DetachAndRelease(*this, header);
  FinishDrop(*this, header);
}

// The clients waiting for a page wait on its buffer's load; nothing to wake here yet.
void VcdeBufferManager::wakeWaiters(Lch*) {}

void VcdeBufferManager::releaseBuffer(VcdeRequestFrame* frame, Pch* buffer) { ReleaseBuffer(*this, frame, buffer); }

// Balances the manager's count from NewPageHeader. The header may become its file's spare, so the
// file must still exist.
void VcdeBufferManager::freeHeader(Lch* header) {
  pageHeaders_.fetch_sub(1, std::memory_order_relaxed);
  tracking.giveLch(header->file, header);
}

uint16_t NewPageHeader(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t page, Lch** out) {
  CachedFile* file = frame.openFile;
  Lch* header = manager.tracking.takeLch(file);
  if (!header) return 100;
  header->pageNumber = page;
  header->file = file;
  header->generation = PageFileGeneration(file);
  header->flags = kLchCurrent;
  file->pageCount.fetch_add(1, std::memory_order_acq_rel);
  manager.pageHeaders_.fetch_add(1, std::memory_order_relaxed);
  // Comes last because lookups can find the header from here on, so its fields and the counts are
  // already set.
  manager.level1_->Insert(file, header);
  *out = header;
  return 0;
}

Lch* LookupPage(VcdeBufferManager& manager, VcdeRequestFrame& frame, CachedFile* file, uint32_t page, bool pin) {
  Lch* header = nullptr;
  manager.lockCacheDomain();
  manager.level1()->Lookup(&frame, file, page, &header, 0);
  // Pinned before the mutex is released, so that the buffer cannot be reclaimed between lookup and
  // pin. The pin is not entered in the frame, so the caller must drop it; a header without a
  // buffer comes back unpinned.
  if (header && pin && header->buffer) header->buffer->useCount.fetch_add(1, std::memory_order_acq_rel);
  manager.unlockCacheDomain();
  return header;
}

uint16_t NewBufferHeader(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t units, Pch** out) {
  CachedFile* file = frame.openFile;
  Pch* buffer = manager.tracking.takePch(file);
  if (!buffer) return 100;
  const uint32_t bytes = units * file->unitLength;
  // A full page uses the class stored with the file; other sizes are looked up, such as 3 units of
  // 512 bytes as 1536.
  const uint32_t sizeClass =
      units == file->unitsPerPage ? file->pageSizeClass : manager.level1()->SizeClassOf(bytes);
  void* block = nullptr;
  if (uint16_t status = AllocPageMemory(manager, frame, &block, sizeClass); status != 0) {
    // Without memory the header goes back, so a failure leaves nothing for the caller to free.
    manager.tracking.givePch(file, buffer);
    return status;
  }
  buffer->block = block;
  buffer->sizeClass = uint8_t(sizeClass);
  buffer->unitCount = units;
  // Rounded down: 16 units of 512 bytes with 4096-byte pages give 2, and less than one page gives
  // 0.
  buffer->pageCount = file->pageSize ? bytes / file->pageSize : 0;
  // Matched by the -1 in FreeBufferMemory. The buffer is still unpinned and in no list, so placing
  // it is up to the caller.
  manager.level1()->Account(buffer, 1);
  *out = buffer;
  return 0;
}

uint16_t AllocPageMemory(VcdeBufferManager& manager, VcdeRequestFrame& frame, void** block, uint32_t sizeClass) {
  CL1Cache& level1 = *manager.level1_;
  for (;;) {
    if (level1.AllocBuffer(sizeClass, block, frame.force) == 0) return 0;
    if (ReclaimPageMemory(manager, frame, sizeClass, block)) return 0;
    // A request without force gets one allocation attempt and one reclaim pass; only a forcing one
    // goes round again.
    if (!frame.force) return 100;
    // Grow past whichever is larger, the recorded size or the segment-rounded total, so
    // that each round adds memory; stop at twice the size the cache was made with.
    const uint32_t totalKb = uint32_t(level1.totalBytes() / 1024);
    if (totalKb >= 2 * manager.settingKb_) return 100;
    // For a cache made with 256 KB, a recorded 260 and a total of 320 give 324; growth ends once
    // the total reaches 512.
    const uint32_t nextKb = std::max(manager.recordedKb_, totalKb) + 4;
    if (level1.SetSize(nextKb) != 0) return 100;
    manager.stats.growths.fetch_add(1, std::memory_order_relaxed);
    manager.recordedKb_ = nextKb;
  }
}

void ReleaseBuffer(VcdeBufferManager& manager, VcdeRequestFrame* frame, Pch* buffer) {
  if (!Releasable(buffer)) return;
  CachedFile* file = nullptr;
  if (Lch* page = buffer->page) {
    file = page->file;
    // With the link already cut, DropPageHeader finds no buffer and cannot release this one a
    // second time. A page with waiters keeps its header, now without a buffer.
    page->buffer = nullptr;
    buffer->page = nullptr;
    if (!page->waiters) DropPageHeader(manager, frame, page);
  }
  ReleaseDetached(manager, buffer, file);
}

void FreeBufferMemory(VcdeBufferManager& manager, Pch* buffer) {
  if (buffer->flags & kPchListed) return;
  CL1Cache& level1 = *manager.level1();
  if (buffer->useCount.load(std::memory_order_acquire) != 0) {
    // Without the kept flag the buffer becomes releasable as soon as its last user lets go.
    buffer->flags &= uint16_t(~kPchKept);
    level1.PushHead(buffer);
    return;
  }
  level1.Unlink(buffer);
  // A null block means the memory was given back before, so it is neither accounted nor freed
  // twice.
  if (buffer->block) {
    level1.Account(buffer, -1);
    level1.FreeBuffer(buffer->sizeClass, buffer->block);
    buffer->block = nullptr;
  }
}

void DropPageHeader(VcdeBufferManager& manager, VcdeRequestFrame* frame, Lch* header) {
  DetachAndRelease(manager, header);
  // Out of the hash before the last step, so that no lookup finds a header that is freed or
  // waiting in the deferred list.
  manager.level1_->Remove(header);
  FinishDrop(manager, header);
}
