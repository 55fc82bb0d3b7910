/*
 * Builds the fast-I/O table that lets calls reach the driver below. Pass makes one forwarding
 * function per table member: it finds the lower device through KfsExtensionOf, checks that the
 * lower driver offers the same entry, and calls it with the device swapped. QueryOpen also has to
 * adjust the IRP, and DetachDevice acts on this filter's own device instead of forwarding.
 * KfsCreateFastIo allocates the table, and KfsFreeFastIo releases it once the driver object no
 * longer points to it.
 */
#include "keld/drivers/fsfilter/kfs_fast_io.h"

#include <tuple>

#include "keld/drivers/common/keld_tables.h"
#include "keld/drivers/fsfilter/kfs_driver.h"

namespace {

constexpr ULONG kFastIoTag = KeldPoolTag("kdIF");

PDEVICE_OBJECT Below(PDEVICE_OBJECT device) {
  const KeldVolumeExtension* extension = KfsExtensionOf(device);
  return extension ? extension->LowerDevice : nullptr;
}

// The same entry of the driver below, with the device below in place of the own one
// (always the last argument): FALSE when there is none.
template <auto Member, class Signature>
struct Pass;

// Splitting the signature into Args lets one body serve entries of different lengths. FAST_IO_READ
// has eight parameters, for example, so the device is element 7.
template <auto Member, class... Args>
struct Pass<Member, BOOLEAN(Args...)> {
  static BOOLEAN Call(Args... args) {
    // The tuple holds references to the parameters, so assigning `device` below changes the
    // argument that std::apply passes on.
    auto arguments = std::forward_as_tuple(args...);
    PDEVICE_OBJECT& device = std::get<sizeof...(Args) - 1>(arguments);
    PDEVICE_OBJECT below = Below(device);
    const FAST_IO_DISPATCH* table = below ? below->DriverObject->FastIoDispatch : nullptr;
    // FastIoHas is asked before the member is read, because a lower driver's table may be shorter
    // and end before that member.
    if (!FastIoHas(table, Member) || !(table->*Member)) return FALSE;
    device = below;
    return std::apply(table->*Member, arguments);
  }
};

BOOLEAN QueryOpen(PIRP irp, PFILE_NETWORK_OPEN_INFORMATION information, PDEVICE_OBJECT device) {
  PDEVICE_OBJECT below = Below(device);
  const FAST_IO_DISPATCH* table = below ? below->DriverObject->FastIoDispatch : nullptr;
  if (!FastIoHas(table, &FAST_IO_DISPATCH::FastIoQueryOpen) || !table->FastIoQueryOpen) return FALSE;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  // The driver below must find its own device in the stack location as well as in the argument.
  location->DeviceObject = below;
  const BOOLEAN answer = table->FastIoQueryOpen(irp, information, below);
  // After FALSE the caller gets the IRP back as it came, naming this filter's device; after TRUE
  // the location is left alone.
  if (!answer) location->DeviceObject = device;
  return answer;
}

// The device below is going: this filter's device goes with it.
void DetachDevice(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  // Normal kernel APCs stay disabled while the resource is held, so its owner cannot be suspended
  // in between.
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&KfsDriver.Resource, TRUE);
  if (KeldVolumeExtension* extension = KfsExtensionOf(source)) {
    extension->Attached = FALSE;
    // The name buffer is freed while the extension still exists; IoDeleteDevice takes the
    // extension away with the device.
    KfsForgetVolumeName(extension);
  }
  IoDetachDevice(target);
  IoDeleteDevice(source);
  ExReleaseResourceLite(&KfsDriver.Resource);
  KeLeaveCriticalRegion();
}

}  // namespace

PFAST_IO_DISPATCH KfsCreateFastIo() {
  auto* table =
      static_cast<PFAST_IO_DISPATCH>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FAST_IO_DISPATCH), kFastIoTag));
  if (!table) return nullptr;
  *table = FAST_IO_DISPATCH{};
  // Declares the table's length, so that a driver above can make the same check as Pass does.
  table->SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH);
  using D = FAST_IO_DISPATCH;
  table->FastIoCheckIfPossible = Pass<&D::FastIoCheckIfPossible, FAST_IO_CHECK_IF_POSSIBLE>::Call;
  table->FastIoRead = Pass<&D::FastIoRead, FAST_IO_READ>::Call;
  table->FastIoWrite = Pass<&D::FastIoWrite, FAST_IO_WRITE>::Call;
  table->FastIoQueryBasicInfo = Pass<&D::FastIoQueryBasicInfo, FAST_IO_QUERY_BASIC_INFO>::Call;
  table->FastIoQueryStandardInfo = Pass<&D::FastIoQueryStandardInfo, FAST_IO_QUERY_STANDARD_INFO>::Call;
  table->FastIoLock = Pass<&D::FastIoLock, FAST_IO_LOCK>::Call;
  table->FastIoUnlockSingle = Pass<&D::FastIoUnlockSingle, FAST_IO_UNLOCK_SINGLE>::Call;
  table->FastIoUnlockAll = Pass<&D::FastIoUnlockAll, FAST_IO_UNLOCK_ALL>::Call;
  table->FastIoUnlockAllByKey = Pass<&D::FastIoUnlockAllByKey, FAST_IO_UNLOCK_ALL_BY_KEY>::Call;
  table->FastIoDeviceControl = Pass<&D::FastIoDeviceControl, FAST_IO_DEVICE_CONTROL>::Call;
  // Not forwarded: the entry concerns the attachment of this filter's device to the one below.
  table->FastIoDetachDevice = DetachDevice;
  table->FastIoQueryNetworkOpenInfo = Pass<&D::FastIoQueryNetworkOpenInfo, FAST_IO_QUERY_NETWORK_OPEN_INFO>::Call;
  table->MdlRead = Pass<&D::MdlRead, FAST_IO_MDL_READ>::Call;
  table->MdlReadComplete = Pass<&D::MdlReadComplete, FAST_IO_MDL_READ_COMPLETE>::Call;
  table->PrepareMdlWrite = Pass<&D::PrepareMdlWrite, FAST_IO_PREPARE_MDL_WRITE>::Call;
  table->MdlWriteComplete = Pass<&D::MdlWriteComplete, FAST_IO_MDL_WRITE_COMPLETE>::Call;
  table->FastIoReadCompressed = Pass<&D::FastIoReadCompressed, FAST_IO_READ_WRITE_COMPRESSED>::Call;
  table->FastIoWriteCompressed = Pass<&D::FastIoWriteCompressed, FAST_IO_READ_WRITE_COMPRESSED>::Call;
  table->MdlReadCompleteCompressed = Pass<&D::MdlReadCompleteCompressed, FAST_IO_MDL_COMPLETE_COMPRESSED>::Call;
  table->MdlWriteCompleteCompressed =
      Pass<&D::MdlWriteCompleteCompressed, FAST_IO_MDL_WRITE_COMPLETE_COMPRESSED>::Call;
  table->FastIoQueryOpen = QueryOpen;
  return table;
}

void KfsFreeFastIo(PFAST_IO_DISPATCH table) {
  if (table) ExFreePoolWithTag(table, kFastIoTag);
}
