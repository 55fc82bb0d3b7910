// The kernel's records of drivers and devices.
//
// A device is one block: its object header, the DEVICE_OBJECT, then the zeroed
// extension; its DEVOBJ_EXTENSION holds what the kernel keeps beside it (name, place in
// its stack, exclusivity). The block lives until the device is deleted and the last
// reference to it has gone. A driver object carries its DriverRecord as DriverSection:
// its name, its pool owner and the message table its events render through. Stack
// fields (AttachedDevice, lower, deleted, the driver's device list) are guarded by the
// I/O manager's stack lock.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/ksim/core/kernel_object.h"
#include "platform/ksim/objects.h"

struct KsimMessageTable;

struct DEVOBJ_EXTENSION {
  PDEVICE_OBJECT device = nullptr;
  PDEVICE_OBJECT lower = nullptr;  // the device this one is attached to
  std::u16string name;             // "\Device\X", or empty
  bool exclusive = false;
  bool deleted = false;
  std::atomic<int> opens{0};  // open file objects, for exclusive devices
  VPB vpb{};                  // a storage device's own volume parameter block
};

namespace ksim {

struct DriverRecord {
  DRIVER_OBJECT object{};
  DRIVER_EXTENSION extension{};
  std::u16string name;         // "\Driver\X"
  std::u16string service;      // "X"
  uint32_t pool_owner = 0;     // whose pool blocks are this driver's
  const KsimMessageTable* messages = nullptr;
};

inline DriverRecord* RecordOf(PDRIVER_OBJECT driver) { return static_cast<DriverRecord*>(driver->DriverSection); }

// A driver object for the service `service`, every dispatch entry set to complete with
// STATUS_INVALID_DEVICE_REQUEST. Freed by FreeDriverObject once its devices are gone.
PDRIVER_OBJECT CreateDriverObject(std::u16string_view service, uint32_t pool_owner,
                                  const KsimMessageTable* messages);
void FreeDriverObject(PDRIVER_OBJECT driver);

// The device's block freed (the last reference has gone after its deletion).
void FreeDevice(PDEVICE_OBJECT device);

inline ObjectHeader* DeviceHeader(PDEVICE_OBJECT device) { return HeaderOf(device); }

}  // namespace ksim
