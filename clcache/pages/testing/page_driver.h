// A stand-in for the buffer manager over the real page caches, for tests and
// benchmarks: it makes and frees page and buffer headers, reads pages into level-1
// buffers, looks them up, evicts them to the level 2 and claims and loads them back.
// It owns a level-1 cache on recorded segment memory, memory tags, a manual clock and
// injectable memory figures. Thread-safe as the caches are; its counters are atomic.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/l2/l2_cache.h"
#include "clcache/pages/l2/l2_codec.h"
#include "clcache/pages/page_headers.h"
#include "clcache/pages/page_host.h"
#include "clcache/settings/engine_settings.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/messages/memory_tags.h"

class InjectedFigures : public L2MemoryFigures {
 public:
  uint64_t freeMemory() override { return free.load(); }
  uint64_t availableMemory() override { return available.load(); }
  uint64_t totalMemory() override { return total.load(); }
  std::atomic<uint64_t> free{uint64_t(8) << 30};
  std::atomic<uint64_t> available{uint64_t(8) << 30};
  std::atomic<uint64_t> total{uint64_t(16) << 30};
};

// Segments as VcdeSegmentCommit makes them, refused after `allowed` commits.
class RefusingSegments : public L1SegmentMemory {
 public:
  bool commit(size_t size, VcdeSegment* segment) override {
    if (allowed == 0) return false;
    --allowed;
    commits.push_back(size);
    return VcdeSegmentCommit(workingSet, size, segment);
  }
  void release(VcdeSegment* segment) override { VcdeSegmentRelease(workingSet, segment); }
  VcdeRecordedWorkingSet workingSet;
  uint32_t allowed = ~0u;
  std::vector<size_t> commits;
};

inline std::unique_ptr<CachedFile> MakeCachedFile(uint32_t handle, uint32_t pageSize) {
  auto file = std::make_unique<CachedFile>();
  file->handle = handle;
  file->pageSize = pageSize;
  file->unitLength = pageSize;
  file->activeAflFlag = 1;  // open: the tests' files stay on the list
  return file;
}

class PageDriver : public PageCacheHost {
 public:
  explicit PageDriver(uint32_t level1Kb, uint64_t totalMemory = uint64_t(16) << 30) {
    L1Environment environment{this, &segments, &tags, totalMemory};
    IML1Cache* cache = nullptr;
    if (CreateL1Cache(level1Kb, environment, &cache) == 0) level1_ = static_cast<CL1Cache*>(cache);
  }
  // Headers still held by the level 2 go with the driver, as the buffer manager's
  // tracking list frees them at engine stop.
  ~PageDriver() override {
    stopLevel2();
    for (Lch* header : headers_) delete header;
    if (level1_) level1_->Release();
  }
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;

  CL1Cache& level1() { return *level1_; }

  uint16_t startLevel2(bool compression = true) {
    settings.set(1024, 20u << 20);
    L2Environment environment{this, level1_, &tags, &clock, compression ? &codec : nullptr,
                              &figures, &settings, compression};
    level2Started_ = true;
    return L2Start(level1_->hashSlots(), environment);
  }
  void stopLevel2() {
    if (!level2Started_) return;
    L2Stop();
    L2Release();
    level2Started_ = false;
  }

  // Reads `image` as a page of `file` into a new level-1 buffer (forced allocation).
  Lch* addPage(CachedFile* file, uint32_t page, std::span<const uint8_t> image) {
    auto* header = new Lch;
    {
      std::lock_guard<std::mutex> hold(headersMutex_);
      headers_.insert(header);
    }
    header->pageNumber = page;
    header->file = file;
    header->generation = PageFileGeneration(file);
    header->flags = kLchCurrent;
    file->pageCount.fetch_add(1);
    Pch* buffer = newBuffer(file, uint32_t(image.size()));
    std::memcpy(buffer->block, image.data(), image.size());
    BindHeader(header, buffer);
    level1_->Insert(file, header);
    level1_->PushTail(buffer);
    return header;
  }

  // Evicts the page to the level 2 as the scan does: 1 when stored.
  int evict(Lch* header) {
    std::lock_guard<std::recursive_mutex> domain(domain_);
    return L2Store(nullptr, header);
  }

  // A level-1 miss served by the level 2: the header, loaded into a new buffer, or null
  // on a miss; *status is L2Load's answer.
  Lch* claimAndLoad(CachedFile* file, uint32_t page, uint32_t bytes, uint16_t* status) {
    Lch* header = nullptr;
    L2Claim(nullptr, file, page, &header);
    if (header) *status = load(header, bytes);
    return header;
  }
  // Loads a claimed header into a new buffer of `bytes`: L2Load's answer.
  uint16_t load(Lch* header, uint32_t bytes) {
    Pch* buffer = newBuffer(header->file, bytes);
    BindHeader(header, buffer);
    uint16_t status = L2Load(nullptr, header);
    level1_->PushTail(buffer);
    return status;
  }

  // The page's bytes as its buffer holds them.
  static std::vector<uint8_t> bytesOf(Lch* header, size_t length) {
    auto* block = static_cast<const uint8_t*>(header->buffer->block);
    return {block, block + length};
  }

  // Releases a page in the level 1: buffer and header.
  void dropPage(Lch* header) {
    level1_->Remove(header);
    if (header->buffer) releaseBuffer(nullptr, header->buffer);
    header->buffer = nullptr;
    PageDropHeader(*this, header);
  }

  // PageCacheHost.
  void lockCacheDomain() override { domain_.lock(); }
  void unlockCacheDomain() override { domain_.unlock(); }
  void releaseStaleHeader(VcdeRequestFrame* frame, Lch* header) override {
    if (onStale) onStale(header);
    if (header->buffer) releaseBuffer(frame, header->buffer);
    header->buffer = nullptr;
    PageDropHeader(*this, header);
  }
  void wakeWaiters(Lch*) override { wakes.fetch_add(1); }
  void releaseBuffer(VcdeRequestFrame*, Pch* buffer) override {
    level1_->Unlink(buffer);
    level1_->Account(buffer, -1);
    level1_->FreeBuffer(buffer->sizeClass, buffer->block);
    if (buffer->page) buffer->page->buffer = nullptr;
    delete buffer;
    buffersReleased.fetch_add(1);
  }
  void freeHeader(Lch* header) override {
    {
      std::lock_guard<std::mutex> hold(headersMutex_);
      headers_.erase(header);
    }
    delete header;
    headersFreed.fetch_add(1);
  }
  void lockFileList() override { fileList_.lock(); }
  void unlockFileList() override { fileList_.unlock(); }
  void removeFile(CachedFile* file) override { removed.push_back(file); }

  RefusingSegments segments;
  VcdeMemoryTags tags;
  ManualEngineClock clock;
  InjectedFigures figures;
  VcdeEngineSettings settings{uint64_t(16) << 30};
  CodecPageCompressor codec;
  std::function<void(Lch*)> onStale;
  std::atomic<uint32_t> wakes{0};
  std::atomic<uint32_t> buffersReleased{0};
  std::atomic<uint32_t> headersFreed{0};
  std::vector<CachedFile*> removed;  // under the file-list mutex

 private:
  Pch* newBuffer(CachedFile* file, uint32_t bytes) {
    auto* buffer = new Pch;
    buffer->sizeClass = uint8_t(level1_->SizeClassOf(bytes));
    buffer->pageCount = file->pageSize ? bytes / file->pageSize : 0;
    buffer->unitCount = file->unitLength ? bytes / file->unitLength : 0;
    void* block = nullptr;
    level1_->AllocBuffer(buffer->sizeClass, &block, 1);
    buffer->block = block;
    level1_->Account(buffer, 1);
    return buffer;
  }
  CL1Cache* level1_ = nullptr;
  bool level2Started_ = false;
  std::recursive_mutex domain_;
  std::mutex fileList_;  // the file list's mutex
  std::mutex headersMutex_;
  std::unordered_set<Lch*> headers_;  // every header made and not yet freed
};
