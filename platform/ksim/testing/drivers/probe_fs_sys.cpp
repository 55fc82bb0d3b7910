/*
 * Exports the image's entry point, which hands over to ProbeFsDriverEntry.
 */
#include "platform/ksim/testing/drivers/probe_fs.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return ProbeFsDriverEntry(driver, registry_path);
}
