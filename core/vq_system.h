// The core's system figures and its alert.
//
// VQGetSystemInfo reads /proc and the process limits on each call; VQErrorAlert writes
// one line per alert. Both are thread-safe and never block on anything but the
// standard error stream; neither lets an exception out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vq_core.h"

// The 64-byte record VQGetSystemInfo fills. Virtual memory is the address space open to
// the process: 2^47 bytes (the user half of x86-64) or a lower RLIMIT_AS, available
// being that less the process's VmSize.
struct VQSystemInfo {
  uint64_t totalPhysical;      // sysinfo's total RAM
  uint64_t availablePhysical;  // MemAvailable of /proc/meminfo (free RAM without it)
  uint64_t totalVirtual;
  uint64_t availableVirtual;
  uint8_t reserved1[10];
  uint16_t processorCount;  // online processors
  uint8_t reserved2[20];
};
static_assert(sizeof(VQSystemInfo) == 64 && offsetof(VQSystemInfo, processorCount) == 42);

// Fills `record` of `size` bytes (at least 64): 0, E_INVALIDARG for a null or short
// record, E_FAIL when the system figures cannot be read.
VQCORE_API VQRESULT VQGetSystemInfo(void* record, uint32_t size);

// Method code 9: alerts are one line "<title>: <text>" on standard error (a process
// without a screen). Any other method: the message box of the platform (which here
// writes standard error and the message-box log too). The choice holds for the process.
VQCORE_API VQRESULT VQErrorAlertSetMethod(int32_t method);

// Shows `text` under `title` (either may be null: empty) by the chosen method. `kind` is
// 1 (an error). 0, or E_INVALIDARG for another kind.
VQCORE_API VQRESULT VQErrorAlert(int32_t kind, const char16_t* title, const char16_t* text);
