// Reclaim under load: threads make pages on a full cache, each allocation reclaiming the
// others' unused buffers; the header and buffer counts must balance afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "clcache/pages/buffers/page_cache.h"
#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/testing/page_driver.h"

namespace {

// The file-list lock does nothing here, and a removal is only counted, so the file the threads
// share stays alive whatever they drop.
class CountingManager : public VcdeBufferManager {
 public:
  using VcdeBufferManager::VcdeBufferManager;
  void lockFileList() override {}
  void unlockFileList() override {}
  void removeFile(CachedFile*) override { removals.fetch_add(1); }
  std::atomic<int> removals{0};
};

// A loaded, unpinned page in the level-1 list: the allocation's status.
uint16_t AddPage(CountingManager& manager, VcdeRequestFrame& frame, uint32_t page) {
  // The buffer comes first because getting its memory may run a reclaim pass. Neither new object
  // is in the level-1 list yet, where reclaim looks for buffers.
  Pch* buffer = nullptr;
  if (uint16_t status = NewBufferHeader(manager, frame, 1, &buffer); status != 0) return status;
  Lch* header = nullptr;
  if (uint16_t status = NewPageHeader(manager, frame, page, &header); status != 0) return status;
  // Linking both ways and entering the list happen under one hold of the mutex, so another thread
  // that takes it never finds a listed buffer with half its links.
  manager.lockCacheDomain();
  header->buffer = buffer;
  buffer->page = header;
  buffer->pageNumber = page;
  manager.level1()->PushTail(buffer);
  manager.unlockCacheDomain();
  return 0;
}

TEST(BufferManagerThreads, ConcurrentReclaimKeepsTheCountsBalanced) {
  RefusingSegments segments;
  CountingManager manager({&segments, nullptr, uint64_t(16) << 30});
  ASSERT_EQ(manager.CreatePageCache(256), 0);
  auto file = MakeCachedFile(1, 512);
  file->unitsPerPage = 1;
  file->pageSizeClass = 4;

  // The 1200 pages of 512 bytes need 600 KB while the cache has 256 KB, so the run cannot finish
  // without reclaiming.
  constexpr int kThreads = 4, kPages = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto frame = std::make_unique<VcdeRequestFrame>();
      VcdeClearFrame(*frame);
      frame->openFile = file.get();
      for (int i = 0; i < kPages; ++i) {
        // The factor 100000 keeps the threads' page numbers apart, so no page is inserted twice.
        if (AddPage(manager, *frame, uint32_t(t * 100000 + i)) != 0) failures.fetch_add(1);
        // An unpinned lookup leaves the use count alone and may find nothing, since the earlier
        // page (3 when i is 7) may already be reclaimed.
        if (i % 7 == 0) LookupPage(manager, *frame, file.get(), uint32_t(t * 100000 + i / 2), false);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(manager.stats.reclaimCalls.load(), 0u);
  EXPECT_EQ(manager.removals.load(), 0);
  const uint32_t pages = manager.pageHeaders();
  EXPECT_EQ(file->pageCount.load(), pages);
  EXPECT_EQ(manager.level1()->GetBuffersInUse(), int64_t(pages));
  EXPECT_EQ(manager.level1()->GetListLength(), pages);
  // A spare belongs to no page but is still tracked, so each kind may count one more than the
  // pages.
  EXPECT_EQ(manager.tracking.lchCount(), pages + (file->cachedPageHeader ? 1 : 0));
  EXPECT_EQ(manager.tracking.pchCount(), pages + (file->cachedBufferHeader ? 1 : 0));
}

}  // namespace
