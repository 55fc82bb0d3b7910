/*
 * Builds and frees the blocks behind driver and device objects. IoCreateDevice makes one aligned
 * allocation, fills it from the header up, claims the name if one is given, then links the device
 * to its driver and hands it out. Creation sets one reference, and the header's last_reference
 * callback leads to FreeDevice. A driver object sits inside its DriverRecord, so FreeDriverObject
 * frees both at once.
 */
#include "platform/ksim/io/device_object.h"

#include <cstring>
#include <new>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_stack.h"
#include "platform/ksim/irp.h"
#include "platform/ksim/rtl.h"

namespace ksim {

namespace {

constexpr size_t kExtensionAlignment = 16;

// Fills each MajorFunction slot until the driver sets its own, so a request it does not handle is
// still completed, not sent through a null pointer.
NTSTATUS CompleteInvalidRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// Rounds up to a multiple of 16: an end of 340 gives (340 + 15) / 16 * 16 = 352, and 352 stays
// 352.
size_t ExtensionOffset() {
  const size_t end = sizeof(ObjectHeader) + sizeof(DEVICE_OBJECT);
  return (end + kExtensionAlignment - 1) / kExtensionAlignment * kExtensionAlignment;
}

void LastDeviceReference(ObjectHeader* header) { FreeDevice(static_cast<PDEVICE_OBJECT>(BodyOf(header))); }

}  // namespace

PDRIVER_OBJECT CreateDriverObject(std::u16string_view service, uint32_t pool_owner,
                                  const KsimMessageTable* messages) {
  auto* record = new DriverRecord;
  record->service = service;
  record->name = u"\\Driver\\" + record->service;
  record->pool_owner = pool_owner;
  record->messages = messages;
  DRIVER_OBJECT& object = record->object;
  object.Type = 4;
  object.Size = sizeof(DRIVER_OBJECT);
  // Lengths are in bytes, without a terminator: "\Driver\KsimEcho" has 16 characters, so both are
  // 32. The buffer is record->name's own, so that string must not change while the object lives.
  object.DriverName = {static_cast<USHORT>(record->name.size() * sizeof(WCHAR)),
                       static_cast<USHORT>(record->name.size() * sizeof(WCHAR)), record->name.data()};
  record->extension.DriverObject = &object;
  object.DriverExtension = &record->extension;
  for (PDRIVER_DISPATCH& entry : object.MajorFunction) entry = CompleteInvalidRequest;
  object.DriverSection = record;
  return &object;
}

void FreeDriverObject(PDRIVER_OBJECT driver) { delete RecordOf(driver); }

// The header was placed into raw memory, so its destructor is run by hand and delete gets the same
// alignment as new. The DEVOBJ_EXTENSION is a separate allocation and goes first, while the
// pointer to it can still be read.
void FreeDevice(PDEVICE_OBJECT device) {
  delete device->DeviceObjectExtension;
  ObjectHeader* header = DeviceHeader(device);
  header->~ObjectHeader();
  ::operator delete(static_cast<void*>(header), std::align_val_t(kExtensionAlignment));
}

}  // namespace ksim

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG device_extension_size, PUNICODE_STRING device_name,
                        ULONG device_type, ULONG device_characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* device) {
  ksim::KernelContext& kernel = ksim::Kernel();
  kernel.verifier.RecordAbove(APC_LEVEL, "IoCreateDevice");
  if (!driver || !device) return STATUS_INVALID_PARAMETER;
  *device = nullptr;
  const size_t offset = ksim::ExtensionOffset();
  void* raw = ::operator new(offset + device_extension_size, std::align_val_t(ksim::kExtensionAlignment),
                             std::nothrow);
  if (!raw) return STATUS_INSUFFICIENT_RESOURCES;
  auto* header = new (raw) ksim::ObjectHeader;
  header->kind = ksim::ObjectKind::kDevice;
  header->references.store(1, std::memory_order_relaxed);  // the device's own, dropped at deletion
  header->last_reference = ksim::LastDeviceReference;
  auto* object = new (ksim::BodyOf(header)) DEVICE_OBJECT{};
  char* extension = static_cast<char*>(raw) + offset;
  std::memset(extension, 0, device_extension_size);
  object->Type = 3;
  object->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + device_extension_size);
  object->DriverObject = driver;
  object->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
  object->Characteristics = device_characteristics;
  object->DeviceType = device_type;
  object->StackSize = 1;
  // A size of 0 gives null, not a pointer to the end of the block.
  object->DeviceExtension = device_extension_size ? extension : nullptr;
  InitializeListHead(&object->Queue.ListEntry);
  object->SectorSize = 512;
  auto* record = new DEVOBJ_EXTENSION;
  record->device = object;
  record->exclusive = exclusive;
  object->DeviceObjectExtension = record;
  const bool storage = device_type == FILE_DEVICE_DISK || device_type == FILE_DEVICE_CD_ROM_FILE_SYSTEM;
  if (storage) {
    record->vpb = VPB{};
    record->vpb.Type = 10;
    record->vpb.Size = sizeof(VPB);
    record->vpb.RealDevice = object;
    object->Vpb = &record->vpb;
  }
  if (device_name && device_name->Buffer) {
    record->name = ksim::ObjectNamespace::View(device_name);
    // The name is claimed before the device joins its driver's list, so a refused name leaves
    // nothing to unlink.
    const NTSTATUS status = kernel.io.names.InsertDevice(record->name, object);
    if (!NT_SUCCESS(status)) {
      ksim::FreeDevice(object);
      return status;
    }
    object->Flags |= DO_DEVICE_HAS_NAME;
  }
  kernel.io.AddToDriver(object);
  *device = object;
  return STATUS_SUCCESS;
}
