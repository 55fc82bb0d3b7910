// The open-file record as the page caches see it: the record of open_file.h (geometry
// and generation) and the fields that the active file list owns and does not carry
// yet: the file handle, the count of its cached pages and the two user counts of the
// removal rule. When the list lands these move into VcdeOpenFile and this goes.
//
// The counts change with atomic operations from any thread; the generation is read
// and bumped through std::atomic_ref (PageFileGeneration).
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/files/open_file.h"

struct CachedFile : VcdeOpenFile {
  uint32_t handle = 0;  // its low 8 bits feed the page hashes
  std::atomic<uint32_t> pageCount{0};
  std::atomic<uint32_t> activeAflFlag{0};
  std::atomic<uint32_t> pageInvalActive{0};
};

inline uint32_t PageFileGeneration(CachedFile* file) {
  return std::atomic_ref<uint32_t>(file->generation).load(std::memory_order_acquire);
}
inline void PageFileBumpGeneration(CachedFile* file) {
  std::atomic_ref<uint32_t>(file->generation).fetch_add(1, std::memory_order_acq_rel);
}
