/*
 * Reuses one parked heap record per slot and counts memory in at the calloc and out at the free,
 * so a record stays counted while it is parked or taken out again.
 */
#include "clcache/files/file_list/afl_cached.h"

#include <cstdlib>
#include <cstring>

#include "clcache/support/messages/memory_tags.h"

void TrackerAddOne(VcdeMemoryTags* tags, uint32_t category, uint64_t bytes) {
  if (tags != nullptr && category < VcdeMemoryTags::kTags) tags->add(category, bytes, 1);
}

void TrackerSubOne(VcdeMemoryTags* tags, uint32_t category, uint64_t bytes) {
  if (tags != nullptr && category < VcdeMemoryTags::kTags) tags->subtract(category, bytes, 1);
}

void* AflAllocCached(VcdeMemoryTags* tags, size_t size, void** slot, uint32_t category) {
  if (*slot != nullptr) {
    void* record = *slot;
    *slot = nullptr;
    // A parked record still holds its last user's data; clearing it gives the caller the same
    // zeroed start as calloc.
    std::memset(record, 0, size);
    return record;
  }
  void* record = std::calloc(1, size);
  if (record != nullptr) TrackerAddOne(tags, category, size);
  return record;
}

void AflFreeCached(VcdeMemoryTags* tags, void* record, size_t size, void** slot, uint32_t category) {
  if (record == nullptr) return;
  // The slot has room for one: of two records freed in a row, the first is parked and the second
  // goes back to the heap.
  if (*slot == nullptr) {
    *slot = record;
    return;
  }
  std::free(record);
  TrackerSubOne(tags, category, size);
}

void AflDropCached(VcdeMemoryTags* tags, size_t size, void** slot, uint32_t category) {
  if (*slot == nullptr) return;
  std::free(*slot);
  *slot = nullptr;
  TrackerSubOne(tags, category, size);
}
