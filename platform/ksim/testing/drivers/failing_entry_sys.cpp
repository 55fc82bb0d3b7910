/*
 * Exports DriverEntry for the loadable image and forwards to FailingEntryDriverEntry.
 */
#include "platform/ksim/testing/drivers/failing_entry.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return FailingEntryDriverEntry(driver, registry_path);
}
