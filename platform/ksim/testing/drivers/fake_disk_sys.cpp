/*
 * Exports DriverEntry for the loadable image and forwards to FakeDiskDriverEntry.
 */
#include "platform/ksim/testing/drivers/fake_disk.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return FakeDiskDriverEntry(driver, registry_path);
}
