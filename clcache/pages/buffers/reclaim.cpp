// Reclaim: one pass at a time frees the memory of level-1 buffers that no request uses,
// from the least recently used end, so that an allocation can be served.
#include "clcache/pages/buffers/page_cache.h"

#include "clcache/pages/l1/l1_cache.h"
#include "core/vq_sync.h"

namespace {

constexpr uint32_t kEmptyPassesBeforeAggressive = 200;
constexpr uint64_t kScannedBeforeAggressive = 1000000;
constexpr uint64_t kExaminedBetweenTries = 200;
constexpr uint16_t kLchInUse = 0x30;  // page flags: the page is marked in use

}  // namespace

bool ReclaimPageMemory(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t sizeClass, void** block) {
  CL1Cache& level1 = *manager.level1_;
  VcdeBufferStats& stats = manager.stats;
  const bool waited = VQMutexTryAcquire(manager.passMutex_) < 0;
  if (waited) VQMutexAcquire(manager.passMutex_);
  // The pass we waited for may have freed enough, unless it freed nothing.
  if (waited && manager.emptyPasses_ == 0 && level1.AllocBuffer(sizeClass, block, frame.force) == 0) {
    stats.allocatedAfterWait.fetch_add(1, std::memory_order_relaxed);
    VQMutexRelease(manager.passMutex_);
    return true;
  }

  const bool byScanned = manager.emptyScanned_ > kScannedBeforeAggressive;
  const bool aggressive = manager.emptyPasses_ >= kEmptyPassesBeforeAggressive || byScanned;
  if (aggressive) {
    stats.aggressivePasses.fetch_add(1, std::memory_order_relaxed);
    if (byScanned) stats.aggressiveByScanned.fetch_add(1, std::memory_order_relaxed);
    manager.emptyPasses_ = 0;
    manager.emptyScanned_ = 0;
  }

  uint64_t scanned = 0, released = 0, sinceFirstRelease = 0;
  bool allocated = false;
  manager.lockCacheDomain();
  const uint32_t listLength = level1.GetListLength();
  Pch** current = nullptr;
  level1.ScanBegin(&current);
  while (*current != kEndOfList) {
    Pch* buffer = *current;
    ++scanned;
    bool skip = buffer->useCount.load(std::memory_order_acquire) != 0 ||
                (buffer->flags & (kPchStale | kPchListed | kPchKept)) != 0;
    if (!skip && buffer->page) {
      const bool busy = buffer->page->waiters != nullptr || (buffer->flags & kPchLoading) != 0;
      skip = busy && (!aggressive || (buffer->page->flags & kLchInUse) != 0);
    }
    if (!skip) {
      ReleaseBuffer(manager, &frame, buffer);
      ++released;
      // Let waiting requests run; headers whose drop would drop a file go here too.
      manager.unlockCacheDomain();
      manager.lockCacheDomain();
    }
    if (released > 0 && ++sinceFirstRelease % kExaminedBetweenTries == 0 &&
        level1.AllocBuffer(sizeClass, block, frame.force) == 0) {
      allocated = true;
      break;
    }
    level1.ScanNext(&current);
  }
  level1.ScanEnd(&current);
  manager.unlockCacheDomain();

  stats.countPass(scanned, released, listLength);
  if (released > 0) {
    if (!allocated) allocated = level1.AllocBuffer(sizeClass, block, frame.force) == 0;
    if (allocated) stats.allocatedAfterPass.fetch_add(1, std::memory_order_relaxed);
    manager.emptyPasses_ = 0;
    manager.emptyScanned_ = 0;
  } else {
    ++manager.emptyPasses_;
    manager.emptyScanned_ += scanned;
  }
  VQMutexRelease(manager.passMutex_);
  return allocated;
}
