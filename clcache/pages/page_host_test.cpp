#include "clcache/pages/page_host.h"

#include <gtest/gtest.h>

#include <optional>

#include "clcache/pages/page_file.h"
#include "clcache/pages/page_headers.h"

namespace {

// A host that notes the file's page count when the file-list mutex is taken: a close
// tests that count under the mutex, so the last page must still be counted there.
class ListHost : public PageCacheHost {
 public:
  explicit ListHost(CachedFile& file) : file_(file) {}
  void lockCacheDomain() override {}
  void unlockCacheDomain() override {}
  void releaseStaleHeader(VcdeRequestFrame*, Lch*) override {}
  void wakeWaiters(Lch*) override {}
  void releaseBuffer(VcdeRequestFrame*, Pch*) override {}
  void freeHeader(Lch* header) override { delete header; }
  void lockFileList() override { countAtLock = file_.pageCount.load(); }
  void unlockFileList() override {}
  void removeFile(CachedFile*) override { ++removed; }

  std::optional<uint32_t> countAtLock;
  int removed = 0;

 private:
  CachedFile& file_;
};

struct DropCase {
  uint32_t pages;
  uint32_t active;
  std::optional<uint32_t> countAtLock;
  uint32_t pagesAfter;
  int removed;
};

TEST(PageDropHeaderTest, TheLastPageFallsUnderTheFileListMutex) {
  const DropCase cases[] = {
      {3, 0, std::nullopt, 2, 0},  // not the last page: no mutex
      {1, 0, 1, 0, 1},             // the last page of an unused file: removed
      {1, 1, 1, 0, 0},             // the last page of a file in use: kept
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pages " << c.pages << ", active " << c.active);
    CachedFile file;
    file.pageCount = c.pages;
    file.activeAflFlag = c.active;
    ListHost host(file);
    Lch* header = new Lch;
    header->file = &file;
    PageDropHeader(host, header);
    EXPECT_EQ(host.countAtLock, c.countAtLock);
    EXPECT_EQ(file.pageCount.load(), c.pagesAfter);
    EXPECT_EQ(host.removed, c.removed);
  }
}

}  // namespace
