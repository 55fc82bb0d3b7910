// ksim::PnpManager: the machine's disks and their device stacks.
//
// A disk is its physical device object, made by the machine's PDO factory (a test's
// fake disk here). Adding one builds its stack from the "UpperFilters" drivers and
// starts it; requests the manager sends wait for their completion. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ksim/pnp_power.h"

namespace ksim {

class PnpManager {
 public:
  // AddDevice of each upper filter, then IRP_MN_START_DEVICE: the start's status.
  NTSTATUS AddDisk(PDEVICE_OBJECT pdo);
  // An IRP_MJ_PNP request of `minor` to the top of the disk's stack.
  NTSTATUS Send(PDEVICE_OBJECT pdo, UCHAR minor);
  // IRP_MN_DEVICE_USAGE_NOTIFICATION for paging, `in_path` or not.
  NTSTATUS NotifyPagingUsage(PDEVICE_OBJECT pdo, bool in_path);
  // A system power request of the shut-down to each disk's stack.
  void PowerDown();
  // A deleted device is no disk any more.
  void Forget(PDEVICE_OBJECT device);
  std::vector<PDEVICE_OBJECT> Disks();

 private:
  std::mutex lock_;
  std::vector<PDEVICE_OBJECT> disks_;  // guarded by lock_
};

}  // namespace ksim
