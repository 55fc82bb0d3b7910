// A driver that allocates behind the kernel's back: its image check must refuse it.
#include <cstdlib>

#include "platform/ksim/kernel.h"

KSIM_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
  void* block = std::malloc(16);
  const NTSTATUS status = block ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  std::free(block);
  return status;
}
