// The page caches' view of the open-file record: the record itself, whose handle, page
// count and the two user counts of the removal rule they read and change.
//
// The counts change with atomic operations from any thread; the generation is read
// and bumped through std::atomic_ref (PageFileGeneration).
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/files/open_file.h"

using CachedFile = VcdeOpenFile;

inline uint32_t PageFileGeneration(CachedFile* file) {
  return std::atomic_ref<uint32_t>(file->generation).load(std::memory_order_acquire);
}
inline void PageFileBumpGeneration(CachedFile* file) {
  std::atomic_ref<uint32_t>(file->generation).fetch_add(1, std::memory_order_acq_rel);
}
