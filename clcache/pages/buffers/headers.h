// The tracking lists of page and buffer headers: every `Lch` and `Pch` the buffer
// manager makes is linked into one process-wide list of its kind until engine stop, and
// counted in the memory tracker ("Lch" 112 bytes, "Pch" 100 bytes an element). Each
// open file keeps one spare of each kind, so the common page turnover does not go to
// the heap; a spare stays in its list.
//
// The tracking mutexes are held only to link or unlink one header, or to take or leave
// a file's spare.
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/pages/page_headers.h"
#include "core/vq_core.h"

class VcdeMemoryTags;

// What the memory tracker counts for one element of each kind.
inline constexpr uint32_t kLchTrackedBytes = 112;
inline constexpr uint32_t kPchTrackedBytes = 100;
inline constexpr uint32_t kPageAllocCtxTrackedBytes = 484;

class VcdeHeaderTracking {
 public:
  // Registers the tags "Lch", "Pch" and "PageAllocCtx" (tags may be null).
  explicit VcdeHeaderTracking(VcdeMemoryTags* tags);
  // Frees every header still tracked.
  ~VcdeHeaderTracking();
  VcdeHeaderTracking(const VcdeHeaderTracking&) = delete;
  VcdeHeaderTracking& operator=(const VcdeHeaderTracking&) = delete;

  bool ready() const { return lchMutex_ != VQ_NO_HANDLE && pchMutex_ != VQ_NO_HANDLE; }

  // A cleared header: the file's spare, else a new one from the heap; null when none can
  // be had.
  Lch* takeLch(CachedFile* file);
  Pch* takePch(CachedFile* file);
  // Back as the file's spare when it has none, else unlinked and freed.
  void giveLch(CachedFile* file, Lch* header);
  void givePch(CachedFile* file, Pch* header);

  uint32_t lchCount() const { return lchCount_.load(std::memory_order_relaxed); }
  uint32_t pchCount() const { return pchCount_.load(std::memory_order_relaxed); }
  uint32_t pageAllocCtxTag() const { return contextTag_; }

  // Frees every tracked header (engine stop).
  void freeAll();

  std::atomic<bool> failHeaders{false};  // test seam: the heap has no header memory

 private:
  template <typename H>
  struct List {
    H* head = nullptr;
  };
  template <typename H>
  H* make(VQHANDLE mutex, List<H>& list, std::atomic<uint32_t>& count, uint32_t tag, uint32_t bytes);
  template <typename H>
  void unlinkAndFree(VQHANDLE mutex, List<H>& list, std::atomic<uint32_t>& count, uint32_t tag, uint32_t bytes,
                     H* header);

  VcdeMemoryTags* tags_;
  uint32_t lchTag_ = 0, pchTag_ = 0, contextTag_ = 0;
  VQHANDLE lchMutex_ = VQ_NO_HANDLE;  // "vcde::Lch tracking mutex"
  VQHANDLE pchMutex_ = VQ_NO_HANDLE;  // "vcde::Pch tracking mutex"
  List<Lch> lchs_;
  List<Pch> pchs_;
  std::atomic<uint32_t> lchCount_{0};
  std::atomic<uint32_t> pchCount_{0};
};
