/*
 * Gives each segment its own private anonymous mapping, and keeps in the segment record only a
 * raise that succeeded, so that release undoes exactly that amount.
 */
#include "clcache/support/messages/segment_memory.h"

#include <sys/mman.h>

namespace {
constexpr uint64_t kPage = 4096;
}

bool VcdeRecordedWorkingSet::raise(uint64_t bytes) {
  if (fail_.load()) return false;
  raised_.fetch_add(bytes);
  return true;
}

bool VcdeSegmentCommit(VcdeWorkingSet& workingSet, size_t size, VcdeSegment* segment) {
  *segment = {};
  if (size == 0) return false;
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return false;
  // Rounds up to whole pages: 10000 + 4095 = 14095, / 4096 = 3, x 4096 = 12288.
  uint64_t rounded = (uint64_t(size) + kPage - 1) / kPage * kPage;
  *segment = {address, size, workingSet.raise(rounded) ? rounded : 0};
  return true;
}

void VcdeSegmentRelease(VcdeWorkingSet& workingSet, VcdeSegment* segment) {
  // A released record is cleared, so releasing it again stops here.
  if (!segment->address) return;
  munmap(segment->address, segment->size);
  if (segment->remembered) workingSet.lower(segment->remembered);
  *segment = {};
}
