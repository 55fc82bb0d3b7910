// The buffer manager: between the record handlers and the level-1 page cache. It makes
// and recycles the page and buffer headers, gives pages their memory (reclaiming from
// buffers no request uses, and growing the level 1 for requests that may force), and
// keeps the engine-wide buffer statistics.
//
// It is the page caches' host for the buffer half of PageCacheHost; the file-list half
// (its mutex and the removal of an unused file) is left to the engine's subclass.
//
// Mutex order: "vcde::Plan C Serialize mutex" (one reclaim pass at a time), then
// "vcde::cache domain mutex" (the level-1 list and lookups), then the level-1 and
// tracking mutexes. Use counts change with atomics, so pins drop without a mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/pages/buffers/buffer_stats.h"
#include "clcache/pages/buffers/headers.h"
#include "clcache/pages/buffers/pin_list.h"
#include "clcache/pages/page_host.h"
#include "core/vq_core.h"

class CL1Cache;
struct L1SegmentMemory;
class VcdeMemoryTags;

struct VcdeBufferEnvironment {
  L1SegmentMemory* segments = nullptr;
  VcdeMemoryTags* tags = nullptr;  // may be null
  uint64_t totalMemory = 0;        // bytes
};

class VcdeBufferManager : public PageCacheHost {
 public:
  explicit VcdeBufferManager(const VcdeBufferEnvironment& environment);
  ~VcdeBufferManager() override;
  VcdeBufferManager(const VcdeBufferManager&) = delete;
  VcdeBufferManager& operator=(const VcdeBufferManager&) = delete;

  // Engine start: the level-1 cache of `sizeKb` (setting 1100): 0, or 101.
  uint16_t CreatePageCache(uint32_t sizeKb);
  // Engine stop: releases the level 1 and zeroes the statistics.
  void DestroyPageCache();

  CL1Cache* level1() const { return level1_; }
  uint32_t recordedKb() const { return recordedKb_; }
  uint32_t pageHeaders() const { return pageHeaders_.load(std::memory_order_relaxed); }
  // Whether this thread holds the cache-domain mutex (of any manager).
  static bool HoldsCacheDomain();

  // PageCacheHost: the buffer half.
  void lockCacheDomain() override;
  void unlockCacheDomain() override;
  void releaseStaleHeader(VcdeRequestFrame* frame, Lch* header) override;
  void wakeWaiters(Lch* header) override;
  void releaseBuffer(VcdeRequestFrame* frame, Pch* buffer) override;
  void freeHeader(Lch* header) override;

  VcdeHeaderTracking tracking;
  VcdeBufferStats stats;
  VcdePinEnvironment pins;

 private:
  friend uint16_t NewPageHeader(VcdeBufferManager&, VcdeRequestFrame&, uint32_t, Lch**);
  friend void DropPageHeader(VcdeBufferManager&, VcdeRequestFrame*, Lch*);
  friend uint16_t AllocPageMemory(VcdeBufferManager&, VcdeRequestFrame&, void**, uint32_t);
  friend bool ReclaimPageMemory(VcdeBufferManager&, VcdeRequestFrame&, uint32_t, void**);

  VcdeBufferEnvironment environment_;
  CL1Cache* level1_ = nullptr;
  uint32_t settingKb_ = 0;   // the size the cache was made with
  uint32_t recordedKb_ = 0;  // raised by each growth
  std::atomic<uint32_t> pageHeaders_{0};
  VQHANDLE domainMutex_ = VQ_NO_HANDLE;  // "vcde::cache domain mutex"
  VQHANDLE passMutex_ = VQ_NO_HANDLE;    // "vcde::Plan C Serialize mutex"
  // Reclaim state, under the pass mutex: passes in a row that released nothing and the
  // buffers they scanned.
  uint32_t emptyPasses_ = 0;
  uint64_t emptyScanned_ = 0;
};

// A page header for the frame's open file, in the level-1 hash: 0, or 100.
uint16_t NewPageHeader(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t page, Lch** out);
// The file's page from the level 1 (or null); with `pin` its buffer's use count rises
// under the cache-domain mutex.
Lch* LookupPage(VcdeBufferManager& manager, VcdeRequestFrame& frame, CachedFile* file, uint32_t page, bool pin);
// A buffer header of `units` file units with its memory: 0, or 100.
uint16_t NewBufferHeader(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t units, Pch** out);
// A level-1 block of the class: 0, or 100 (reclaiming, then growing for a forcing
// request).
uint16_t AllocPageMemory(VcdeBufferManager& manager, VcdeRequestFrame& frame, void** block, uint32_t sizeClass);
// One reclaim pass (reclaim.cpp): true when it ended with `block` allocated.
bool ReclaimPageMemory(VcdeBufferManager& manager, VcdeRequestFrame& frame, uint32_t sizeClass, void** block);
// A buffer nobody uses leaves its page header (dropped when unused) and gives its memory
// back.
void ReleaseBuffer(VcdeBufferManager& manager, VcdeRequestFrame* frame, Pch* buffer);
// Gives a buffer's memory back, keeping listed buffers; a referenced one goes back to the
// head of the level-1 list instead.
void FreeBufferMemory(VcdeBufferManager& manager, Pch* buffer);
// Releases the header's buffer, takes it out of the hash and gives it back; the file's
// last page of an unused file drops the file.
void DropPageHeader(VcdeBufferManager& manager, VcdeRequestFrame* frame, Lch* header);
