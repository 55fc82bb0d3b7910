// What a machine with the I/O-acceleration drivers boots from: which drivers it has and
// the registry that installs them as a system has them (the KELD key's values, each
// driver's service with its start type and load-order group, KeldDf among the disk
// class's upper filters). Shared by the machine fixtures and the benchmarks.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/sim/sim_disk.h"

namespace keld::testing {

// The KELD key, below HKLM.
inline constexpr std::u16string_view kKeldKeyBelowMachine = u"Software\\Velqor Software\\KELD";

struct KeldValue {
  std::u16string_view name;
  ULONG value;
};
// The small cache of the tests: 16 MB of 256 KiB chunks (4096 pages, 64 chunks, 1024
// hash entries), which start with only the start event on the standard machine.
std::vector<KeldValue> KeldTestProfile();

struct KeldRig {
  bool sys_files = false;  // else in-process images
  bool cache = true;
  bool disk_filter = true;
  bool fs_filter = true;
  bool recognizer = false;  // SimFs behind its recogniser
  ksim::SimDiskOptions disk;  // of E:
};

// The class key whose "UpperFilters" names the disk filters.
inline constexpr std::u16string_view kDiskClass = u"System\\CurrentControlSet\\Control\\Class\\DiskDrive";

// Writes the test cache profile, then `values`, into the KELD key and installs the rig's
// drivers: STATUS_SUCCESS, or the status of the first write that failed.
NTSTATUS WriteKeldRegistry(const KeldRig& rig, const std::vector<KeldValue>& values);

}  // namespace keld::testing
