/*
 * Exports the image's entry point, which hands over to FaultyFilterDriverEntry.
 */
#include "platform/ksim/testing/drivers/faulty_filter.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return FaultyFilterDriverEntry(driver, registry_path);
}
