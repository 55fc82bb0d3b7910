/*
 * Answers queries about the simulated machine from its KernelContext: the profile supplies the
 * fixed facts, and two atomic counters supply the page counts that can change while it runs.
 * ZwQuerySystemInformation builds a zeroed record on its own stack and leaves the length check and
 * the copy to Answer. RtlGetVersion instead writes straight into the caller's record, trusting the
 * size stored there to tell which of two layouts it has.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/system_info.h"

namespace {

// The size is reported before the length is checked, so a caller can pass length 0, read the size
// and call again. A longer buffer is refused just like a shorter one.
template <class Record>
NTSTATUS Answer(const Record& record, PVOID information, ULONG length, PULONG return_length) {
  if (return_length) *return_length = sizeof(Record);
  if (length != sizeof(Record) || !information) return STATUS_INFO_LENGTH_MISMATCH;
  std::memcpy(information, &record, sizeof(Record));
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS ZwQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class, PVOID information, ULONG length,
                                  PULONG return_length) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (ksim::CurrentThread()->irql != PASSIVE_LEVEL && kernel.verifier.checks()) {
    kernel.verifier.Record(ksim::ViolationKind::kIrql, "ZwQuerySystemInformation above PASSIVE_LEVEL");
  }
  // Uses up one planned failure per call: with the counter at 2, two calls fail and the third
  // answers. A failed exchange reloads `left`, so racing callers never take the same failure or
  // push the counter below 0.
  for (int left = kernel.system_information_failures.load(std::memory_order_relaxed); left > 0;) {
    if (kernel.system_information_failures.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return STATUS_UNSUCCESSFUL;
    }
  }
  switch (information_class) {
    case SystemBasicInformation: {
      SYSTEM_BASIC_INFORMATION basic{};
      basic.PageSize = PAGE_SIZE;
      basic.NumberOfProcessors = static_cast<ULONG>(kernel.profile.processors);
      basic.NumberOfPhysicalPages = kernel.profile.PhysicalPages();
      // Starts at the largest value so that the first range replaces it. With 4 KiB pages, a range
      // from 1 MiB to 512 MiB gives lowest page 256 and highest 131071, the last page inside it.
      basic.LowestPhysicalPageNumber = ~ULONG_PTR(0);
      for (const ksim::MemoryRange& range : kernel.profile.ram) {
        basic.LowestPhysicalPageNumber = std::min<ULONG_PTR>(basic.LowestPhysicalPageNumber, range.base / PAGE_SIZE);
        basic.HighestPhysicalPageNumber =
            std::max<ULONG_PTR>(basic.HighestPhysicalPageNumber, (range.base + range.length) / PAGE_SIZE - 1);
      }
      // With no ranges the start value would otherwise be answered as a page number.
      if (kernel.profile.ram.empty()) basic.LowestPhysicalPageNumber = 0;
      return Answer(basic, information, length, return_length);
    }
    case SystemPerformanceInformation: {
      SYSTEM_PERFORMANCE_INFORMATION performance{};
      performance.AvailablePages = kernel.available_pages.load(std::memory_order_relaxed);
      performance.CommittedPages = kernel.committed_pages.load(std::memory_order_relaxed);
      return Answer(performance, information, length, return_length);
    }
  }
  return STATUS_INVALID_INFO_CLASS;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW version_information) {
  const ksim::MachineProfile& profile = ksim::Kernel().profile;
  const ULONG size = version_information->dwOSVersionInfoSize;
  if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
  // Clears the size field as well, which is why the size was read first and is written back next.
  std::memset(version_information, 0, size);
  version_information->dwOSVersionInfoSize = size;
  version_information->dwMajorVersion = profile.major_version;
  version_information->dwMinorVersion = profile.minor_version;
  version_information->dwBuildNumber = profile.build_number;
  version_information->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // The extended record begins with the same fields as the short one, so only this write past them
  // needs the larger size.
  if (size == sizeof(RTL_OSVERSIONINFOEXW)) {
    reinterpret_cast<RTL_OSVERSIONINFOEXW*>(version_information)->wProductType =
        profile.server ? VER_NT_SERVER : VER_NT_WORKSTATION;
  }
  return STATUS_SUCCESS;
}

BOOLEAN KsimIsDebugBuild() { return ksim::Kernel().profile.debug_build ? TRUE : FALSE; }

void KsimCpuid(ULONG leaf, ULONG registers[4]) {
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
  if (leaf == 1) registers[3] = ksim::Kernel().profile.cpuid1_edx;
}
