/*
 * Gives the driver image its exports: an entry point that forwards to KcDriverEntry, and a copy of
 * the message table.
 */
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return KcDriverEntry(driver, registry_path);
}

KSIM_DRIVER_EXPORT const struct KsimMessageTable KsimMessageTable = KcMessageTable;
