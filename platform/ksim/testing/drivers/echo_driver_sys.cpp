/*
 * Exports DriverEntry for the loadable image and forwards to EchoDriverEntry, which in-process
 * tests can call directly.
 */
#include "platform/ksim/testing/drivers/echo_driver.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return EchoDriverEntry(driver, registry_path);
}
