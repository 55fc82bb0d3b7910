/*
 * Builds a disk's device stack from the filter names in the registry, starts it, and later sends
 * it Plug and Play and power requests. Each send looks up the stack's top device afresh, so
 * filters attached in AddDisk see a request before the disk does. The disk list is shared state
 * under lock_, which is held just to change or copy the list and not while a driver runs.
 */
#include "platform/ksim/io/pnp_manager.h"

#include <cstring>
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_object.h"
#include "platform/ksim/system_threads.h"

namespace ksim {

namespace {

constexpr std::u16string_view kDiskClass = u"System\\CurrentControlSet\\Control\\Class\\DiskDrive";

// The names of "UpperFilters", in order (a multi-string, read within its bytes).
std::vector<std::u16string> UpperFilters(KernelContext& kernel) {
  // A missing key or value gives an empty list, so the disk is then started with no filters.
  RegistryKey key;
  if (kernel.registry.backend.Open(RegistryBackend::Root(), kDiskClass, key) != 0) return {};
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (kernel.registry.backend.Query(key, u"UpperFilters", type, data) != 0) return {};
  return RegistryStrings(data);
}

PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT pdo) {
  // The reference is dropped at once: the caller must keep the stack in place while it uses the
  // pointer.
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
  ObDereferenceObject(top);
  return top;
}

}  // namespace

NTSTATUS PnpManager::AddDisk(PDEVICE_OBJECT pdo) {
  KernelContext& kernel = Kernel();
  for (const std::u16string& name : UpperFilters(kernel)) {
    PDRIVER_OBJECT driver = kernel.loader.Find(name);
    // A listed name with no loaded driver, or whose driver has no AddDevice, is passed over.
    if (!driver || !driver->DriverExtension->AddDevice) continue;
    // A filter whose AddDevice fails is left out of the stack; the disk starts without it.
    driver->DriverExtension->AddDevice(driver, pdo);
  }
  {
    std::lock_guard guard(lock_);
    // Listed before the start, and kept there even when the start fails.
    disks_.push_back(pdo);
  }
  return Send(pdo, IRP_MN_START_DEVICE);
}

NTSTATUS PnpManager::Send(PDEVICE_OBJECT pdo, UCHAR minor) {
  IO_STACK_LOCATION request{};
  request.MajorFunction = IRP_MJ_PNP;
  request.MinorFunction = minor;
  const NTSTATUS status = Kernel().io.SendSynchronous(TopOfStack(pdo), nullptr, request, KernelMode).Status;
  if (minor == IRP_MN_REMOVE_DEVICE) {
    std::lock_guard guard(lock_);
    // The disk leaves the list whatever status the removal returned; the pointer is just compared,
    // not followed.
    std::erase(disks_, pdo);
  }
  return status;
}

NTSTATUS PnpManager::NotifyPagingUsage(PDEVICE_OBJECT pdo, bool in_path) {
  IO_STACK_LOCATION request{};
  request.MajorFunction = IRP_MJ_PNP;
  request.MinorFunction = IRP_MN_DEVICE_USAGE_NOTIFICATION;
  request.Parameters.UsageNotification.InPath = in_path ? TRUE : FALSE;
  request.Parameters.UsageNotification.Type = DeviceUsageTypePaging;
  return Kernel().io.SendSynchronous(TopOfStack(pdo), nullptr, request, KernelMode).Status;
}

void PnpManager::PowerDown() {
  IO_STACK_LOCATION request{};
  request.MajorFunction = IRP_MJ_POWER;
  request.MinorFunction = IRP_MN_SET_POWER;
  request.Parameters.Power.Type = SystemPowerState;
  request.Parameters.Power.State = PowerSystemShutdown;
  request.Parameters.Power.ShutdownType = PowerActionShutdown;
  // Disks() returns a copy, so a driver's work here can lead to Forget without blocking on lock_.
  for (PDEVICE_OBJECT pdo : Disks()) Kernel().io.SendSynchronous(TopOfStack(pdo), nullptr, request, KernelMode);
}

void PnpManager::Forget(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  std::erase(disks_, device);
}

std::vector<PDEVICE_OBJECT> PnpManager::Disks() {
  std::lock_guard guard(lock_);
  return disks_;
}

}  // namespace ksim
