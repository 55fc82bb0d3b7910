/*
 * Empties the page header list, then the buffer header list, taking each header off before freeing
 * it, and clears the figures last.
 */
#include "clcache/files/page_map/tracked_headers.h"

namespace clcache::page_map {

uint32_t FreeTrackedHeaders(TrackedHeaderLists& lists) {
  uint32_t freed = 0;
  while (void* header = lists.takePageHeader()) {
    lists.freePageHeader(header);
    ++freed;
  }
  while (void* header = lists.takeBufferHeader()) {
    lists.freeBufferHeader(header);
    ++freed;
  }
  lists.clearFigures();
  return freed;
}

}  // namespace clcache::page_map
