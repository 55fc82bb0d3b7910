/*
 * Keeps two sets of links under stack_lock: each driver's list of devices, and the AttachedDevice
 * and lower pointers that join devices into a stack. Attaching sets both pointers and detaching
 * clears both. Deletion marks and unlinks the device under the lock, then, with the lock released,
 * tells the driver above and gives up the device's own reference.
 */
#include "platform/ksim/io/device_stack.h"

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/fast_io.h"
#include "platform/ksim/io/device_object.h"

namespace ksim {

void IoManager::AddToDriver(PDEVICE_OBJECT device) {
  std::lock_guard guard(stack_lock);
  device->NextDevice = device->DriverObject->DeviceObject;
  device->DriverObject->DeviceObject = device;
}

// The caller must hold stack_lock, since attach and detach change the pointers this walk follows.
PDEVICE_OBJECT IoManager::TopOf(PDEVICE_OBJECT device) {
  while (device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

}  // namespace ksim

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  ksim::KernelContext& kernel = ksim::Kernel();
  std::lock_guard guard(kernel.io.stack_lock);
  PDEVICE_OBJECT top = ksim::IoManager::TopOf(target);
  // A source can sit on only one device at a time; a null answer means nothing was changed.
  if (top->DeviceObjectExtension->deleted || source->DeviceObjectExtension->lower) return nullptr;
  ksim::ReferenceObject(ksim::DeviceHeader(top));
  top->AttachedDevice = source;
  source->DeviceObjectExtension->lower = top;
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  source->AlignmentRequirement = top->AlignmentRequirement;
  source->SectorSize = top->SectorSize;
  return top;
}

void IoDetachDevice(PDEVICE_OBJECT target) {
  ksim::KernelContext& kernel = ksim::Kernel();
  {
    std::lock_guard guard(kernel.io.stack_lock);
    PDEVICE_OBJECT source = target->AttachedDevice;
    if (!source) {
      kernel.verifier.Record(ksim::ViolationKind::kObject, "IoDetachDevice of a device nothing is attached to");
      return;
    }
    target->AttachedDevice = nullptr;
    source->DeviceObjectExtension->lower = nullptr;
  }
  // This may free target, so nothing touches it afterwards.
  ksim::DereferenceObject(kernel.verifier, ksim::DeviceHeader(target));
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device) {
  ksim::KernelContext& kernel = ksim::Kernel();
  std::lock_guard guard(kernel.io.stack_lock);
  PDEVICE_OBJECT top = ksim::IoManager::TopOf(device);
  ksim::ReferenceObject(ksim::DeviceHeader(top));
  return top;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
  ksim::KernelContext& kernel = ksim::Kernel();
  PDEVICE_OBJECT above;
  {
    std::lock_guard guard(kernel.io.stack_lock);
    DEVOBJ_EXTENSION* record = device->DeviceObjectExtension;
    // A second deletion would drop the device's own reference twice, so it is recorded and ends
    // here.
    if (record->deleted) {
      kernel.verifier.Record(ksim::ViolationKind::kObject, "IoDeleteDevice of a device already deleted");
      return;
    }
    record->deleted = true;
    if (!record->name.empty()) kernel.io.names.RemoveDevice(record->name);
    // link is the address of the pointer that leads to the device, so the head and a later entry
    // are unlinked by the same assignment.
    for (PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice) {
      if (*link == device) {
        *link = device->NextDevice;
        break;
      }
    }
    device->NextDevice = nullptr;
    above = device->AttachedDevice;
  }
  // A deleted device hears no shut-down and is no disk.
  kernel.io.shutdown.Remove(device);
  kernel.io.pnp.Forget(device);
  kernel.io.Dismounted(device);
  if (above) {
    const PFAST_IO_DISPATCH fast_io = above->DriverObject->FastIoDispatch;
    if (FastIoHas(fast_io, &FAST_IO_DISPATCH::FastIoDetachDevice)) fast_io->FastIoDetachDevice(above, device);
  }
  // Dropped last, so device stays allocated through the detach call even when that call gives up
  // the attachment's reference.
  ksim::DereferenceObject(kernel.verifier, ksim::DeviceHeader(device));
}
