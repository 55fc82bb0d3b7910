// I/O request packets, their stack locations, and how they are sent and completed.
//
// An IRP carries one stack location per device of the stack it goes down, in the same
// block. IoCallDriver moves to the next location and calls the device's dispatch
// routine; IoCompleteRequest walks back up: each location takes PendingReturned from
// its pending bit, then the completion routine set in it runs when its invoke flags
// match the status (STATUS_CANCELLED counts as cancel), with the device of the location
// above (null at the top). A routine answering STATUS_MORE_PROCESSING_REQUIRED stops
// the walk and the kernel does not touch the IRP again. At the top, a built request
// hands its status and buffered output to its sender, sets its event and frees itself;
// any other IRP reaching the top is misuse.
//
// Recorded by the verifier, corrupting nothing: calling past the last location (the
// call answers STATUS_INVALID_DEVICE_REQUEST), completing an IRP that is not in flight,
// returning STATUS_PENDING from a location not marked pending, or marking it and
// returning another status. Layouts and the IRP_MN_ values are ours.
#pragma once

#include "platform/ksim/dispatcher.h"
#include "platform/ksim/irql.h"
#include "platform/ksim/mdl.h"
#include "platform/ksim/objects.h"

struct ETHREAD;  // a kernel thread's object (PsGetCurrentThread)
using PETHREAD = ETHREAD*;

struct IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

using IO_COMPLETION_ROUTINE = NTSTATUS(PDEVICE_OBJECT device, PIRP irp, PVOID context);
using PIO_COMPLETION_ROUTINE = IO_COMPLETION_ROUTINE*;

// Minor functions.
constexpr UCHAR IRP_MN_MOUNT_VOLUME = 0x01;
constexpr UCHAR IRP_MN_LOAD_FILE_SYSTEM = 0x03;
constexpr UCHAR IRP_MN_USER_FS_REQUEST = 0x00;
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_DEVICE_USAGE_NOTIFICATION = 0x16;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

// Location flags.
constexpr UCHAR SL_OPEN_PAGING_FILE = 0x02;
// A write's: durable when it completes, whatever the disk's cache.
constexpr UCHAR SL_WRITE_THROUGH = 0x04;
// Location control bits.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// IRP flags.
constexpr ULONG IRP_NOCACHE = 0x00000001;
constexpr ULONG IRP_PAGING_IO = 0x00000002;
constexpr ULONG IRP_ASSOCIATED_IRP = 0x00000008;
constexpr ULONG IRP_BUFFERED_IO = 0x00000010;
constexpr ULONG IRP_SYNCHRONOUS_PAGING_IO = 0x00000040;

enum DEVICE_USAGE_NOTIFICATION_TYPE { DeviceUsageTypeUndefined, DeviceUsageTypePaging, DeviceUsageTypeHibernation,
                                      DeviceUsageTypeDumpFile };
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
enum SYSTEM_POWER_STATE { PowerSystemUnspecified = 0, PowerSystemWorking = 1, PowerSystemShutdown = 6 };
enum POWER_ACTION { PowerActionNone = 0, PowerActionShutdown = 6 };

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      PVOID SecurityContext;
      ULONG Options;  // disposition in the top byte, options below
      USHORT FileAttributes;
      USHORT ShareAccess;
      ULONG EaLength;
    } Create;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      ULONG Length;
      ULONG FileInformationClass;
    } QueryFile;
    struct {
      ULONG Length;
      ULONG FileInformationClass;
      PFILE_OBJECT FileObject;
      BOOLEAN ReplaceIfExists;
    } SetFile;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG FsControlCode;
      PVOID Type3InputBuffer;
    } FileSystemControl;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PVPB Vpb;
      PDEVICE_OBJECT DeviceObject;  // the top of the storage stack to mount on
    } MountVolume;
    struct {
      BOOLEAN InPath;
      UCHAR Reserved[3];
      DEVICE_USAGE_NOTIFICATION_TYPE Type;
    } UsageNotification;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      SYSTEM_POWER_STATE State;
      POWER_ACTION ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    PIRP MasterIrp;     // of an associated IRP
    LONG IrpCount;      // of a master: associated IRPs not yet completed
    PVOID SystemBuffer; // of a buffered request
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;  // StackCount + 1 before the first IoCallDriver
  BOOLEAN Cancel;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  struct {
    struct {
      PETHREAD Thread;
      PFILE_OBJECT OriginalFileObject;
      PIO_STACK_LOCATION CurrentStackLocation;
    } Overlay;
  } Tail;
};

constexpr CCHAR IO_NO_INCREMENT = 0;
constexpr CCHAR IO_DISK_INCREMENT = 1;

// Null when the IRP pool is out. The IRP is zeroed but for its locations' count.
KSIM_API PIRP IoAllocateIrp(CCHAR stack_size, BOOLEAN charge_quota);
KSIM_API void IoFreeIrp(PIRP irp);
// Makes `irp` as new, with `status` and its locations cleared, for sending again.
KSIM_API void IoReuseIrp(PIRP irp, NTSTATUS status);
// An IRP associated with `master`; the master completes when the last of those
// counted in its AssociatedIrp.IrpCount has completed. The caller sets the count.
KSIM_API PIRP IoMakeAssociatedIrp(PIRP master, CCHAR stack_size);

// A device control request (internal or not) to `device`, METHOD_BUFFERED: the kernel
// keeps a system buffer of max(input, output) bytes. Completed, it copies its status
// block to `io_status` and min(Information, output) bytes unless the status is an
// error, sets `event` and frees itself. At DISPATCH the call is recorded.
KSIM_API PIRP IoBuildDeviceIoControlRequest(ULONG io_control_code, PDEVICE_OBJECT device, PVOID input_buffer,
                                            ULONG input_buffer_length, PVOID output_buffer,
                                            ULONG output_buffer_length, BOOLEAN internal_device_io_control,
                                            PKEVENT event, PIO_STATUS_BLOCK io_status);

KSIM_API NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp);
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IofCallDriver(device, irp); }
KSIM_API void IofCompleteRequest(PIRP irp, CCHAR priority_boost);
inline void IoCompleteRequest(PIRP irp, CCHAR priority_boost) { IofCompleteRequest(irp, priority_boost); }
// Marks the current location pending; the dispatch routine then answers STATUS_PENDING.
KSIM_API void IoMarkIrpPending(PIRP irp);

// Power requests go down as any other.
KSIM_API NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
KSIM_API void PoStartNextPowerIrp(PIRP irp);

KSIM_API PETHREAD PsGetCurrentThread();

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }

// For an IRP its allocator hands to a driver's own dispatch: makes the first location current.
inline void IoSetNextIrpStackLocation(PIRP irp) {
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
}

inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
  irp->CurrentLocation++;
  irp->Tail.Overlay.CurrentStackLocation++;
}

// The next location gets the current one's parameters, without its routine or control.
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  *next = *current;
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN on_success,
                                   BOOLEAN on_error, BOOLEAN on_cancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = 0;
  if (on_success) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (on_error) next->Control |= SL_INVOKE_ON_ERROR;
  if (on_cancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
