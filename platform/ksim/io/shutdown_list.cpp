/*
 * Keeps the devices registered through the two Io routines below and sends them shutdown requests
 * one after another. Drivers run without lock_ held, so they may register or unregister meanwhile.
 */
#include "platform/ksim/io/shutdown_list.h"

#include <algorithm>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/file_systems.h"

namespace ksim {

void ShutdownList::Add(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  devices_.push_back(device);
}

void ShutdownList::Remove(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  // Erases every entry of the device, so one call undoes repeated registrations.
  std::erase(devices_, device);
}

void ShutdownList::ShutDown() {
  std::vector<PDEVICE_OBJECT> devices;
  {
    std::lock_guard guard(lock_);
    // Later changes to the list don't affect this pass.
    devices = devices_;
  }
  IO_STACK_LOCATION shutdown{};
  shutdown.MajorFunction = IRP_MJ_SHUTDOWN;
  for (PDEVICE_OBJECT device : devices) Kernel().io.SendSynchronous(device, nullptr, shutdown, KernelMode);
}

}  // namespace ksim

NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT device) {
  if (!device) return STATUS_INVALID_PARAMETER;
  ksim::Kernel().io.shutdown.Add(device);
  return STATUS_SUCCESS;
}

void IoUnregisterShutdownNotification(PDEVICE_OBJECT device) { ksim::Kernel().io.shutdown.Remove(device); }
