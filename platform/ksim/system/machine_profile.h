// ksim::MachineProfile: what a machine is built from.
//
// The standard profile is a 4-processor Windows 7 SP1 workstation (6.1, build 7601),
// not a debug build, whose processor reports PAE and TSC, with 3000 MiB of RAM at
// [1 MiB, 3001 MiB), 1500 MiB of it available, on the virtual clock, with the verifier
// and checked windows on. The uniprocessor profile is the same with one processor.
// Tests change fields as they need; a plain value, copied into the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ksim/kernel_types.h"

namespace vqwin {
class RegistryStore;
}

namespace ksim {

// Kernel time: units of 100 ns, as the kernel's timeouts count.
using Duration = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

struct MemoryRange {
  uint64_t base;    // bytes, page-aligned
  uint64_t length;  // bytes, whole pages
};

enum class ClockMode {
  kVirtual,  // time moves only when every kernel thread waits: tests
  kReal,     // the host's steady clock: benchmarks and the machine host
};

enum class WindowMode {
  kRemap,  // each remap maps the frame into the window's own page
  kFlat,   // RAM is mapped once; a window answers the frame's place in that mapping
};

struct KSIM_EXPORT MachineProfile {
  int processors = 4;
  ULONG major_version = 6;
  ULONG minor_version = 1;
  ULONG build_number = 7601;
  bool server = false;
  bool debug_build = false;
  ULONG cpuid1_edx = (1u << 6) | (1u << 4);  // PAE, TSC
  std::vector<MemoryRange> ram;
  uint64_t available_pages = 0;
  uint64_t committed_pages = 0;
  ClockMode clock = ClockMode::kVirtual;
  bool verifier = true;
  bool abort_on_violation = false;  // print the first violation and abort
  WindowMode windows = WindowMode::kRemap;
  bool checked_windows = true;  // remap mode only
  // When set, a thread's home processor is re-dealt from this seed each time it leaves
  // DISPATCH_LEVEL, so per-processor code meets every processor.
  std::optional<uint64_t> chaos_seed;
  // With the virtual clock, a machine where threads wait and nothing has moved for this
  // long reports them as stalled.
  std::chrono::milliseconds stall_limit{60'000};
  // Which unflushed sectors of a write-cached disk survive a power cut.
  uint64_t power_cut_seed = 1;
  // The machine's folder: driver images are copied into its "images" folder to load.
  // Empty: a temporary folder of the machine's own, removed with it.
  std::string folder;
  // HKEY_LOCAL_MACHINE: the root's store, shared with libvqwin. Null: an in-memory store
  // of the machine's own.
  std::shared_ptr<vqwin::RegistryStore> registry;

  static MachineProfile Standard();
  static MachineProfile Uniprocessor();

  uint64_t PhysicalPages() const;  // pages in the RAM ranges
};

}  // namespace ksim
