// Simulated RAM: one sparse memfd as large as the top of the highest range, frame n at
// offset n * 4096, and the machine's free frames.
//
// Only frames inside the profile's ranges are RAM. A freed frame's page is punched out
// of the file, so it reads zero the next time it is handed out and costs the host no
// memory meanwhile. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ksim/mdl.h"
#include "platform/ksim/system/machine_profile.h"

namespace ksim {

class PhysicalMemory {
 public:
  // Throws std::system_error when the host refuses the file.
  explicit PhysicalMemory(const std::vector<MemoryRange>& ranges);
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  int fd() const { return fd_; }
  uint64_t bytes() const { return frames_ * PAGE_SIZE; }  // of the file
  const std::vector<MemoryRange>& ranges() const { return ranges_; }
  bool IsRam(PFN_NUMBER frame) const;

  // Up to `count` free frames in [first, last], in ascending order, into `frames`;
  // answers how many.
  size_t Allocate(PFN_NUMBER first, PFN_NUMBER last, size_t count, PFN_NUMBER* frames);
  // False (nothing changed) for a frame that is not RAM or not allocated.
  bool Free(PFN_NUMBER frame);

 private:
  bool IsFree(PFN_NUMBER frame) const { return (free_[frame / 64] >> (frame % 64)) & 1; }

  const std::vector<MemoryRange> ranges_;
  uint64_t frames_ = 0;  // frames in the file: up to the top of the highest range
  int fd_ = -1;
  mutable std::mutex lock_;
  std::vector<uint64_t> free_;  // guarded by lock_: bit n set while frame n is free RAM
};

}  // namespace ksim
