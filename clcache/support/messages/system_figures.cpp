/*
 * Reads the host's memory figures and turns one captured snapshot of them into byte amounts.
 * capture() has to come first: until then, or when the system information failed, the amounts read
 * 0. The performance figures can only narrow the free memory, and are left out when they could not
 * be read.
 */
#include "clcache/support/messages/system_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kPageSize = 4096;

bool meminfoKilobytes(const char* name, uint64_t* bytes) {
  FILE* file = std::fopen("/proc/meminfo", "re");
  if (!file) return false;
  bool found = false;
  char line[256];
  size_t length = std::strlen(name);
  while (!found && std::fgets(line, sizeof line, file)) {
    unsigned long long kb = 0;
    // The colon keeps a longer name with the same beginning from matching. A line shorter than the
    // name already differs at its terminating zero, so line[length] is read only after a full
    // match.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kb) == 1) {
      *bytes = uint64_t(kb) * 1024;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

}  // namespace

bool VcdeHostSystemSources::systemInfo(VQSystemInfo* info) { return VQGetSystemInfo(info, sizeof *info) == 0; }

bool VcdeHostSystemSources::performance(VcdePerformanceRecord* record) {
  uint64_t total = 0, committed = 0;
  if (!meminfoKilobytes("MemTotal", &total) || !meminfoKilobytes("Committed_AS", &committed)) return false;
  *record = {committed / kPageSize, total / kPageSize, kPageSize};
  return true;
}

void VcdeSystemFigures::capture(VcdeSystemSources& sources) {
  haveInfo_ = sources.systemInfo(&info_);
  havePerformance_ = sources.performance(&performance_);
}

uint64_t VcdeSystemFigures::usableMemory64() const {
  return haveInfo_ ? std::min(info_.totalPhysical, info_.totalVirtual) : 0;
}

uint64_t VcdeSystemFigures::freeMemory64() const {
  return haveInfo_ ? std::min(info_.availablePhysical, info_.availableVirtual) : 0;
}

uint64_t VcdeSystemFigures::availableMemory64() const {
  uint64_t free = freeMemory64();
  if (!haveInfo_ || !havePerformance_) return free;
  // Also keeps the unsigned subtraction below from wrapping.
  if (performance_.commitTotal >= performance_.physicalTotal) return 0;
  uint64_t pages = performance_.physicalTotal - performance_.commitTotal;
  // A product too large for 64 bits saturates instead of wrapping. A page size of 0 skips the
  // division and leaves no room.
  uint64_t room = performance_.pageSize && pages > UINT64_MAX / performance_.pageSize ? UINT64_MAX
                                                                                       : pages * performance_.pageSize;
  return std::min(free, room);
}
