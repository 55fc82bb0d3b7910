/*
 * Builds a device, a link and a pool block, then lets a registry value decide whether the entry
 * succeeds. Each step runs only if `status` is still a success, so the first failure is the one
 * returned. Unload undoes the work on both paths, driver unload and failed entry.
 */
#include "platform/ksim/testing/drivers/failing_entry.h"

namespace {

constexpr ULONG kTag = 0x6C696146;  // "Fail"
PVOID block;

UNICODE_STRING Text(PCWSTR text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

void Unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link = Text(u"\\DosDevices\\KsimFailing");
  IoDeleteSymbolicLink(&link);
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
  if (block) ExFreePoolWithTag(block, kTag);
  block = nullptr;
}

}  // namespace

NTSTATUS FailingEntryDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  driver->DriverUnload = Unload;
  block = ExAllocatePoolWithTag(NonPagedPool, 64, kTag);
  UNICODE_STRING name = Text(u"\\Device\\KsimFailing");
  UNICODE_STRING link = Text(u"\\DosDevices\\KsimFailing");
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&link, &name);
  ULONG answer = STATUS_SUCCESS;
  // The second, zeroed element ends the table. A missing value leaves `answer` at STATUS_SUCCESS,
  // since the entry is not marked as required.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(u"EntryStatus");
  table[0].EntryContext = &answer;
  if (NT_SUCCESS(status)) status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, registry_path->Buffer, table, nullptr, nullptr);
  if (NT_SUCCESS(status)) status = static_cast<NTSTATUS>(answer);
  // The system does not call DriverUnload for an entry that failed, so the cleanup has to happen
  // here.
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
