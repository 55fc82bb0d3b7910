/*
 * Gives the driver image its entry point, which hands straight on to KfsDriverEntry.
 */
#include "keld/drivers/fsfilter/kfs_driver.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return KfsDriverEntry(driver, registry_path);
}
