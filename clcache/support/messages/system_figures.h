// The system figures that size the engine's caches: usable, free and available memory
// and the processor count, from the core's system information and the performance
// figures (commit total and physical memory in pages). Sources are a seam: the real one
// reads VQGetSystemInfo and /proc/meminfo; tests inject their own records.
//
// VcdeSystemFigures is captured once at initialisation and read-only after that, so any
// thread may read it. The u32 forms saturate at 0xFFFFFFFF instead of keeping the low
// 32 bits (which would read 16 GiB free as 0).
#pragma once

#include <cstdint>

#include "core/vq_system.h"

struct VcdePerformanceRecord {
  uint64_t commitTotal;    // pages
  uint64_t physicalTotal;  // pages
  uint64_t pageSize;       // bytes
};

class VcdeSystemSources {
 public:
  virtual ~VcdeSystemSources() = default;
  virtual bool systemInfo(VQSystemInfo* info) = 0;
  // False when the performance figures are not to be had (the look-up of the
  // performance call by name failed).
  virtual bool performance(VcdePerformanceRecord* record) = 0;
};

// VQGetSystemInfo, and MemTotal and Committed_AS of /proc/meminfo in 4096-byte pages.
class VcdeHostSystemSources : public VcdeSystemSources {
 public:
  bool systemInfo(VQSystemInfo* info) override;
  bool performance(VcdePerformanceRecord* record) override;
};

class VcdeSystemFigures {
 public:
  void capture(VcdeSystemSources& sources);

  bool haveSystemInfo() const { return haveInfo_; }
  bool havePerformance() const { return havePerformance_; }
  uint16_t processorCount() const { return haveInfo_ && info_.processorCount ? info_.processorCount : 1; }

  // min(total physical, total virtual)
  uint64_t usableMemory64() const;
  // min(available physical, available virtual)
  uint64_t freeMemory64() const;
  // min(free, (physical - commit) x page size), 0 once the commit reaches the physical
  // total; the free memory without performance figures.
  uint64_t availableMemory64() const;

  uint32_t usableMemory() const { return saturate(usableMemory64()); }
  uint32_t freeMemory() const { return saturate(freeMemory64()); }
  uint32_t availableMemory() const { return saturate(availableMemory64()); }

 private:
  static uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

  bool haveInfo_ = false;
  bool havePerformance_ = false;
  VQSystemInfo info_{};
  VcdePerformanceRecord performance_{};
};
