// CL1Cache: the level-1 page cache. One object, made at engine start, does three jobs
// behind IML1Cache: the buddy pool of page memory (buddy_pool.h), the hash of page
// headers by (file, page) with the file's generation deciding whether a header is
// current, and the list of buffer headers that the buffer manager evicts from, walked
// by one process-wide scan cursor.
//
// Locks: "vcde::L1 Cache buffer pool mutex" (the pool and its counters), "vcde::L1
// Cache root list mutex" (the list and the cursor), "vcde::L1 Cache hash mutex" (the
// hash, hits and misses); never two at once. Taking out the cursor's current buffer
// from another thread releases the root-list mutex, takes the cache-domain mutex (the
// scanner holds it), then the root-list mutex again. Account's figures are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "classlib/object.h"
#include "clcache/pages/l1/buddy_pool.h"
#include "clcache/pages/l1/l1_interfaces.h"
#include "core/vq_core.h"

class PageCacheHost;
class VcdeMemoryTags;

struct L1Environment {
  PageCacheHost* host = nullptr;
  L1SegmentMemory* segments = nullptr;
  VcdeMemoryTags* tags = nullptr;  // may be null
  uint64_t totalMemory = 0;        // bytes; sizes the segment table
};

class CL1Cache : public vq::Object, public IML1Cache {
 public:
  // Throws vq::core::EVQCoreException(E_OUTOFMEMORY) when a mutex, the tables or the
  // first segments cannot be made (the segments taken are given back first).
  CL1Cache(uint32_t sizeKb, const L1Environment& environment);
  ~CL1Cache() override;

  VQ_DECLARE_INTERFACE_MAP()

  // Moves the scan cursor on to its next buffer.
  virtual void advanceScan();

  uint32_t SizeClassOf(uint32_t size) override { return BuddyPool::sizeClassOf(size); }
  uint16_t AllocBuffer(uint32_t sizeClass, void** block, uint16_t force) override;
  uint16_t Unsupported(uintptr_t, uintptr_t, uintptr_t) override { return 41; }
  void FreeBuffer(uint32_t sizeClass, void* block) override;
  uint16_t SetSize(uint32_t sizeKb) override;
  void NoOp() override {}
  uint32_t GetTotalBytes() override { return saturate(totalBytes()); }
  uint32_t GetAllocatedBytes() override { return saturate(allocatedBytes()); }
  uint32_t GetInUseBytes() override { return saturate(inUseBytes()); }

  uint64_t GetHits() override;
  uint64_t GetMisses() override;
  void Lookup(VcdeRequestFrame* frame, CachedFile* file, uint32_t page, Lch** out, uint16_t doNotCount) override;
  void Insert(CachedFile* file, Lch* header) override;
  void Remove(Lch* header) override;

  void PushHead(Pch* buffer) override;
  void PushTail(Pch* buffer) override;
  void Unlink(Pch* buffer) override;
  void Account(Pch* buffer, int32_t sign) override;
  void ScanBegin(Pch*** current) override;
  void ScanNext(Pch*** current) override;
  void ScanEnd(Pch*** current) override;
  void CountExtra1() override { extra_[0].fetch_add(1, std::memory_order_relaxed); }
  void CountExtra2() override { extra_[1].fetch_add(1, std::memory_order_relaxed); }
  void CountExtra3() override { extra_[2].fetch_add(1, std::memory_order_relaxed); }
  uint64_t GetAccountedBytes() override { return accountedBytes_.load(std::memory_order_relaxed); }
  uint64_t GetAccountCount() override { return accountCount_.load(std::memory_order_relaxed); }
  uint64_t GetExtra1() override { return extra_[0].load(std::memory_order_relaxed); }
  uint64_t GetExtra2() override { return extra_[1].load(std::memory_order_relaxed); }
  uint64_t GetExtra3() override { return extra_[2].load(std::memory_order_relaxed); }
  uint64_t GetAllocRequests() override;
  uint64_t GetAllocExact() override;
  uint64_t GetAllocSplit() override;
  uint32_t GetListLength() override;
  uint32_t GetListPeak() override;
  int64_t GetBuffersInUse() override { return buffersInUse_.load(std::memory_order_relaxed); }

  // The byte figures in 64 bits (the statistics records carry them).
  uint64_t totalBytes();
  uint64_t allocatedBytes();
  uint64_t inUseBytes() const { return inUse_.load(std::memory_order_relaxed); }
  uint32_t hashSlots() const { return slots_; }
  // Free blocks of class k (under the pool mutex).
  uint32_t freeBlocks(uint32_t k);
  // The mutex of the hash, for a test that checks it is free.
  VQHANDLE hashMutex() const { return hashMutex_; }

 private:
  static uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }
  void takeOut(Pch* buffer);
  void destroyMutexes();

  PageCacheHost* host_;
  VQHANDLE poolMutex_ = VQ_NO_HANDLE;
  VQHANDLE listMutex_ = VQ_NO_HANDLE;
  VQHANDLE hashMutex_ = VQ_NO_HANDLE;
  VcdeMemoryTags* tags_;
  uint32_t tag_ = 0;
  std::unique_ptr<BuddyPool> pool_;
  uint64_t sizeLimit_;
  std::atomic<uint64_t> inUse_{0};
  std::atomic<int64_t> buffersInUse_{0};
  uint32_t slots_ = 7;
  std::unique_ptr<Lch*[]> hash_;
  Pch* head_;
  Pch* tail_;
  uint32_t length_ = 0;
  uint32_t peak_ = 0;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
  std::atomic<uint64_t> accountedBytes_{0};
  std::atomic<uint64_t> accountCount_{0};
  std::atomic<uint64_t> extra_[3] = {};
};

// Makes the cache and answers its IML1Cache with one reference: 0, a class-library
// exception's code, or E_OUTOFMEMORY.
HRESULT CreateL1Cache(uint32_t sizeKb, const L1Environment& environment, IML1Cache** out);
