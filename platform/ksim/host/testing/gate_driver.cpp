// A test driver for the service manager's states and errors. Its Services key says
// what its entry does: "HoldEntry" 1 keeps the entry waiting until the value turns 0
// (a query meanwhile sees START_PENDING), "EntryStatus" is what the entry answers
// (0: success), "NoUnload" 1 leaves DriverUnload unset.
#include "platform/ksim/kernel.h"

namespace {

ULONG ReadValue(PUNICODE_STRING registry_path, PCWSTR name) {
  ULONG value = 0;
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(name);
  table[0].EntryContext = &value;
  if (!NT_SUCCESS(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, registry_path->Buffer, table, nullptr, nullptr))) {
    return 0;
  }
  return value;
}

void Unload(PDRIVER_OBJECT) {}

}  // namespace

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  while (ReadValue(registry_path, u"HoldEntry") != 0) {
    LARGE_INTEGER interval;
    interval.QuadPart = -10 * 1000 * 5;  // 5 ms
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }
  if (ReadValue(registry_path, u"NoUnload") == 0) driver->DriverUnload = Unload;
  return static_cast<NTSTATUS>(ReadValue(registry_path, u"EntryStatus"));
}
