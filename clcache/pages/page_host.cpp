#include "clcache/pages/page_host.h"

#include "clcache/pages/page_headers.h"

void PageDropHeader(PageCacheHost& host, Lch* header) {
  CachedFile* file = header->file;
  host.freeHeader(header);
  // Above 1 the count falls without the list mutex; the last page falls under it, so that
  // a close cannot remove the file between the fall and the removal test.
  uint32_t pages = file->pageCount.load(std::memory_order_acquire);
  while (pages > 1)
    if (file->pageCount.compare_exchange_weak(pages, pages - 1, std::memory_order_acq_rel)) return;
  host.lockFileList();
  if (file->pageCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && file->activeAflFlag.load() == 0 &&
      file->pageInvalActive.load() == 0)
    host.removeFile(file);
  host.unlockFileList();
}
