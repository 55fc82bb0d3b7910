/*
 * Exports the image's entry point, which hands over to StackProbeDriverEntry.
 */
#include "platform/ksim/testing/drivers/stack_probe.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return StackProbeDriverEntry(driver, registry_path);
}
