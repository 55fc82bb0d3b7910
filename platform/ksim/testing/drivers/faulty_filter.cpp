/*
 * Sits in a disk's device stack and spoils the data of chosen sectors on their way back from a
 * read. PlantBadSector sends a private control request that Plant turns into an entry in the
 * global `plans` table. Dispatch then shows writes to SawWrite, which remembers content for stale
 * plans, and hooks reads with ReadDone, which alters the buffer after the lower driver has filled
 * it. A plan is used up by the first read it spoils. The table is shared by every device of the
 * driver, so plans are matched by offset alone.
 */
#include "platform/ksim/testing/drivers/faulty_filter.h"

#include <cstring>

namespace {

constexpr ULONG kSector = 512;
constexpr int kPlans = 16;

// One planted fault. `latest` is the newest write seen since planting and `before` the one it
// replaced, so `before` is known only after two writes to the sector.
struct Plan {
  bool used;
  BadSector kind;
  LONGLONG offset;
  bool have_before;  // the content before the last write is known
  UCHAR before[kSector];
  UCHAR latest[kSector];
  bool have_latest;
};

struct FilterExtension {
  PDEVICE_OBJECT lower;
};

// Guards `plans`. A spin lock is needed because completion routines such as ReadDone may run at
// DISPATCH_LEVEL, where waiting is not allowed.
KSPIN_LOCK plans_lock;
Plan plans[kPlans];

FilterExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<FilterExtension*>(device->DeviceExtension); }

UCHAR* BufferOf(PIRP irp) {
  if (irp->MdlAddress) return static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  return static_cast<UCHAR*>(irp->UserBuffer);
}

// The end is exclusive: offset 1024 with length 1024 covers sectors 1024 and 1536 but not 2048.
bool Covers(LONGLONG offset, ULONG length, LONGLONG sector) { return sector >= offset && sector < offset + length; }

// A write passing down: the planted sectors it covers keep their content before it.
void SawWrite(LONGLONG offset, ULONG length, const UCHAR* data) {
  if (!data) return;
  KIRQL old;
  KeAcquireSpinLock(&plans_lock, &old);
  for (Plan& plan : plans) {
    if (!plan.used || !Covers(offset, length, plan.offset)) continue;
    // After writes A and then B, `before` holds A and `latest` holds B, so a stale read returns A.
    // The shift must precede the copy below, which overwrites `latest`.
    if (plan.have_latest) {
      std::memcpy(plan.before, plan.latest, kSector);
      plan.have_before = true;
    }
    std::memcpy(plan.latest, data + (plan.offset - offset), kSector);
    plan.have_latest = true;
  }
  KeReleaseSpinLock(&plans_lock, old);
}

NTSTATUS ReadDone(PDEVICE_OBJECT, PIRP irp, PVOID) {
  // Dispatch returns the lower driver's status unchanged, so a pending mark from below has to be
  // carried into this stack location.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  // A failed read has no data to spoil, so its plans stay for a later one.
  if (!NT_SUCCESS(irp->IoStatus.Status)) return STATUS_CONTINUE_COMPLETION;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const LONGLONG offset = location->Parameters.Read.ByteOffset.QuadPart;
  const ULONG length = location->Parameters.Read.Length;
  UCHAR* buffer = BufferOf(irp);
  if (!buffer) return STATUS_CONTINUE_COMPLETION;
  KIRQL old;
  KeAcquireSpinLock(&plans_lock, &old);
  for (Plan& plan : plans) {
    if (!plan.used || !Covers(offset, length, plan.offset)) continue;
    UCHAR* sector = buffer + (plan.offset - offset);
    bool spoiled = true;
    switch (plan.kind) {
      case BadSector::kStale:
        // With no earlier content known the data passes unchanged and the plan stays planted.
        spoiled = plan.have_before;
        if (spoiled) std::memcpy(sector, plan.before, kSector);
        break;
      // XOR with a nonzero value changes byte 256 whatever it held, so the sector cannot come
      // through intact.
      case BadSector::kTorn: sector[kSector / 2] ^= 0x5A; break;
      case BadSector::kForeign: {
        // Takes a neighbour from the same read, the following sector if there is one. For offset
        // 0, length 1536 and a plan at 1024 nothing follows, so the sector at 512 is copied. A
        // read of one sector has no neighbour and leaves the plan planted.
        const bool after = plan.offset + kSector < offset + length;
        const bool before = plan.offset > offset;
        spoiled = after || before;
        if (spoiled) std::memcpy(sector, after ? sector + kSector : sector - kSector, kSector);
        break;
      }
    }
    if (spoiled) plan.used = false;
  }
  KeReleaseSpinLock(&plans_lock, old);
  return STATUS_CONTINUE_COMPLETION;
}

NTSTATUS Plant(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_INVALID_PARAMETER;
  const auto* in = static_cast<const UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  // The input is a 4-byte kind at byte 0 and an 8-byte offset at byte 8, as PlantBadSector lays it
  // out. The copies avoid relying on the buffer's alignment.
  if (in && location->Parameters.DeviceIoControl.InputBufferLength >= 16) {
    ULONG kind = 0;
    LONGLONG offset = 0;
    std::memcpy(&kind, in, 4);
    std::memcpy(&offset, in + 8, 8);
    if (kind >= 1 && kind <= 3 && offset >= 0 && offset % kSector == 0) {
      // Holds unless the loop below finds a free slot.
      status = STATUS_INSUFFICIENT_RESOURCES;
      KIRQL old;
      KeAcquireSpinLock(&plans_lock, &old);
      // Keeps at most one plan per sector, and frees the old slot first so that replanting works
      // even when the table is full.
      for (Plan& plan : plans) {
        if (plan.used && plan.offset == offset) plan.used = false;
      }
      for (Plan& plan : plans) {
        if (plan.used) continue;
        // Clears the content remembered for the slot's previous plan, which belonged to another
        // fault.
        plan = {};
        plan.used = true;
        plan.kind = static_cast<BadSector>(kind);
        plan.offset = offset;
        status = STATUS_SUCCESS;
        break;
      }
      KeReleaseSpinLock(&plans_lock, old);
    }
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const PDEVICE_OBJECT lower = ExtensionOf(device)->lower;
  switch (location->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
      // The private request is completed here and goes no further down the stack; other control
      // codes pass through.
      if (location->Parameters.DeviceIoControl.IoControlCode == kFaultyFilterPlant) return Plant(irp);
      break;
    case IRP_MJ_POWER:
      PoStartNextPowerIrp(irp);
      IoSkipCurrentIrpStackLocation(irp);
      return PoCallDriver(lower, irp);
    case IRP_MJ_WRITE:
      // Must happen before the request is passed down, since the lower driver may complete it and
      // the buffer may then be gone.
      SawWrite(location->Parameters.Write.ByteOffset.QuadPart, location->Parameters.Write.Length, BufferOf(irp));
      break;
    case IRP_MJ_READ:
      // Copies rather than skips the stack location, because a completion routine needs a separate
      // one for the driver below.
      IoCopyCurrentIrpStackLocationToNext(irp);
      IoSetCompletionRoutine(irp, ReadDone, nullptr, TRUE, TRUE, TRUE);
      return IoCallDriver(lower, irp);
    case IRP_MJ_PNP:
      if (location->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        IoSkipCurrentIrpStackLocation(irp);
        // The removal goes down while the filter is still attached. `lower` was read into a local
        // earlier, and `status` is kept because the device is deleted before returning.
        const NTSTATUS status = IoCallDriver(lower, irp);
        IoDetachDevice(lower);
        IoDeleteDevice(device);
        return status;
      }
      break;
    default: break;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(FilterExtension), nullptr, FILE_DEVICE_DISK, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  // Returns the device that was on top of the stack, which need not be `pdo` itself; requests must
  // go to that one.
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (!lower) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  ExtensionOf(device)->lower = lower;
  // The I/O manager picks the buffer method from the topmost device, so the filter must show the
  // same flags as the one below.
  device->Flags |= lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void Unload(PDRIVER_OBJECT driver) {
  // Handles devices still attached at unload; those that saw IRP_MN_REMOVE_DEVICE are already off
  // the list.
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    IoDetachDevice(ExtensionOf(device)->lower);
    IoDeleteDevice(device);
  }
}

}  // namespace

NTSTATUS FaultyFilterDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  KeInitializeSpinLock(&plans_lock);
  for (Plan& plan : plans) plan.used = false;
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Dispatch;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

// Has to run at PASSIVE_LEVEL, as IoBuildDeviceIoControlRequest requires. The I/O manager frees
// the IRP after completion, so there is no cleanup here.
NTSTATUS PlantBadSector(PDEVICE_OBJECT disk_top, BadSector kind, LONGLONG offset) {
  UCHAR input[16] = {};
  const auto value = static_cast<ULONG>(kind);
  std::memcpy(input, &value, 4);
  std::memcpy(input + 8, &offset, 8);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(kFaultyFilterPlant, disk_top, input, sizeof input, nullptr, 0, FALSE, &event,
                                           &status);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // The event, status block and input live on this stack, so the function must not return while
  // the request is pending. Completion fills the status block, so it is read for both outcomes.
  if (IoCallDriver(disk_top, irp) == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
  return status.Status;
}
