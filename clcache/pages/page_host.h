// What the page caches call back into: the buffer manager (the cache-domain mutex, the
// release of buffers and headers, the wake of a page's waiters) and the active file
// list (its mutex and the removal of an unused file). The engine's buffer manager
// implements it; tests use a driver.
//
// Called from any engine thread; the implementation makes each call thread-safe.
#pragma once

struct Lch;
struct Pch;
struct VcdeOpenFile;
using CachedFile = VcdeOpenFile;
struct VcdeRequestFrame;

class PageCacheHost {
 public:
  virtual ~PageCacheHost() = default;
  // The engine's cache-domain mutex, which the eviction scan holds.
  virtual void lockCacheDomain() = 0;
  virtual void unlockCacheDomain() = 0;
  // A header the level-1 hash dropped as stale: free its buffer, give the header back,
  // lower the page counts and drop the file when unused. Called with no cache mutex.
  virtual void releaseStaleHeader(VcdeRequestFrame* frame, Lch* header) = 0;
  // Wakes the clients waiting for the page (under the level-1 hash mutex).
  virtual void wakeWaiters(Lch* header) = 0;
  // Releases a level-1 buffer whose page left the level 1.
  virtual void releaseBuffer(VcdeRequestFrame* frame, Pch* buffer) = 0;
  // Frees a page header's memory and lowers the engine's count of page headers.
  virtual void freeHeader(Lch* header) = 0;
  // The file-list mutex and the removal of a file from the list (under it).
  virtual void lockFileList() = 0;
  virtual void unlockFileList() = 0;
  virtual void removeFile(CachedFile* file) = 0;
};

// A page header leaves the caches: frees it through the host, lowers the file's page
// count and, when that reaches 0 and nobody uses the file, removes the file under the
// file-list mutex (checking the counts again there).
void PageDropHeader(PageCacheHost& host, Lch* header);
