/*
 * Gives two ready-made profiles and counts RAM in pages. Uniprocessor starts from Standard, so a
 * change to Standard reaches both.
 */
#include "platform/ksim/system/machine_profile.h"

namespace ksim {

namespace {
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kPagesPerMiB = kMiB / PAGE_SIZE;
}  // namespace

MachineProfile MachineProfile::Standard() {
  MachineProfile profile;
  profile.ram = {{1 * kMiB, 3000 * kMiB}};
  profile.available_pages = 1500 * kPagesPerMiB;
  profile.committed_pages = 1024 * kPagesPerMiB;
  return profile;
}

MachineProfile MachineProfile::Uniprocessor() {
  MachineProfile profile = Standard();
  profile.processors = 1;
  return profile;
}

uint64_t MachineProfile::PhysicalPages() const {
  uint64_t pages = 0;
  // Each range is divided by itself, so a part page at its end is not counted.
  for (const MemoryRange& range : ram) pages += range.length / PAGE_SIZE;
  return pages;
}

}  // namespace ksim
