/*
 * Exports the image's entry point, which hands over to KdfDriverEntry.
 */
#include "keld/drivers/diskfilter/kdf_driver.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return KdfDriverEntry(driver, registry_path);
}
