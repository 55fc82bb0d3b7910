// The kernel side of memory descriptor lists: their allocation and the failures tests
// inject into mapping and probing.
#pragma once

#include <atomic>
#include <optional>

#include "platform/ksim/mdl.h"
#include "platform/ksim/status_values.h"

namespace ksim {

// An MDL record for `length` bytes from `virtual_address` (frames unset), from the pool
// under the tag "Mdl "; null when the pool refuses it.
PMDL AllocateMdl(PVOID virtual_address, SIZE_T length);

// Failures of the next n mappings and probes. Thread-safe.
class MdlFaults {
 public:
  void FailMappings(int count) { mappings_.store(count, std::memory_order_relaxed); }
  void FailProbes(NTSTATUS status, int count);
  // Whether this mapping fails (counting it).
  bool TakeMappingFailure() { return TakeOne(mappings_); }
  // The status this probe raises, if it fails.
  std::optional<NTSTATUS> TakeProbeFailure();

 private:
  static bool TakeOne(std::atomic<int>& left);

  std::atomic<int> mappings_{0};
  std::atomic<int> probes_{0};
  std::atomic<NTSTATUS> probe_status_{STATUS_ACCESS_VIOLATION};
};

}  // namespace ksim
