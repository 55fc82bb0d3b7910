#include "clcache/pages/page_host.h"

#include "clcache/pages/page_headers.h"

void PageDropHeader(PageCacheHost& host, Lch* header) {
  CachedFile* file = header->file;
  host.freeHeader(header);
  if (file->pageCount.fetch_sub(1, std::memory_order_acq_rel) != 1 || file->activeAflFlag.load() != 0) return;
  host.lockFileList();
  if (file->pageCount.load() == 0 && file->activeAflFlag.load() == 0 && file->pageInvalActive.load() == 0)
    host.removeFile(file);
  host.unlockFileList();
}
