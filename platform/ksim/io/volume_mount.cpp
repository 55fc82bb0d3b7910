// Mounting volumes: the registered file systems are asked in turn, recognisers load
// the file system they stand for.
#include <algorithm>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/io_manager.h"

namespace ksim {

NTSTATUS IoManager::Mount(PDEVICE_OBJECT storage) {
  KernelContext& kernel = Kernel();
  PVPB vpb = storage->Vpb;
  if (!vpb) return STATUS_INVALID_DEVICE_REQUEST;
  std::lock_guard mounting(mount_lock_);
  {
    std::lock_guard guard(mounted_lock_);
    if (vpb->Flags & VPB_MOUNTED) return STATUS_SUCCESS;
  }
  std::vector<PDEVICE_OBJECT> asked_to_load;
  for (bool again = true; again;) {
    again = false;
    for (PDEVICE_OBJECT control : file_systems.Registered()) {
      PDEVICE_OBJECT storage_top;
      PDEVICE_OBJECT control_top;
      {
        std::lock_guard guard(stack_lock);
        storage_top = TopOf(storage);
        control_top = TopOf(control);
      }
      IO_STACK_LOCATION mount{};
      mount.MajorFunction = IRP_MJ_FILE_SYSTEM_CONTROL;
      mount.MinorFunction = IRP_MN_MOUNT_VOLUME;
      mount.Parameters.MountVolume.Vpb = vpb;
      mount.Parameters.MountVolume.DeviceObject = storage_top;
      const NTSTATUS status = SendSynchronous(control_top, nullptr, mount, KernelMode).Status;
      // A success code, but no mount: the recogniser's answer.
      if (status == STATUS_FS_DRIVER_REQUIRED) {
        if (std::find(asked_to_load.begin(), asked_to_load.end(), control) != asked_to_load.end()) continue;
        // The recogniser loads the file system it stands for, which registers; the
        // file systems are then asked again.
        asked_to_load.push_back(control);
        IO_STACK_LOCATION load{};
        load.MajorFunction = IRP_MJ_FILE_SYSTEM_CONTROL;
        load.MinorFunction = IRP_MN_LOAD_FILE_SYSTEM;
        SendSynchronous(control_top, nullptr, load, KernelMode);
        again = true;
        break;
      }
      if (NT_SUCCESS(status)) {
        if (!vpb->DeviceObject) {
          kernel.verifier.Record(ViolationKind::kIrp, "a file system answered a mount without naming its volume device");
          continue;
        }
        std::lock_guard guard(mounted_lock_);
        vpb->Flags |= VPB_MOUNTED;
        mounted_.push_back(vpb);
        return STATUS_SUCCESS;
      }
    }
  }
  return STATUS_UNRECOGNIZED_VOLUME;
}

void IoManager::Dismounted(PDEVICE_OBJECT volume) {
  std::lock_guard guard(mounted_lock_);
  std::lock_guard stacks(stack_lock);  // opens read the volume under it
  std::erase_if(mounted_, [volume](PVPB vpb) {
    if (vpb->DeviceObject != volume) return false;
    vpb->DeviceObject = nullptr;
    vpb->Flags &= ~VPB_MOUNTED;
    return true;
  });
}

}  // namespace ksim
