// FreeTrackedHeaders: at engine stop, the page headers and buffer headers still on the
// two tracking lists are freed and their tracker figures cleared. The lists belong to
// the page buffers; they are reached through this seam.
//
// Runs on the stop thread once nothing else uses the lists.
#pragma once

#include <cstdint>

namespace clcache::page_map {

class TrackedHeaderLists {
 public:
  virtual ~TrackedHeaderLists() = default;
  // The next header taken off its list (each link under its tracking mutex), or null.
  virtual void* takePageHeader() = 0;
  virtual void* takeBufferHeader() = 0;
  virtual void freePageHeader(void* header) = 0;
  virtual void freeBufferHeader(void* header) = 0;
  // Clears the tracker figures of both kinds.
  virtual void clearFigures() = 0;
};

// The number of headers freed.
uint32_t FreeTrackedHeaders(TrackedHeaderLists& lists);

}  // namespace clcache::page_map
