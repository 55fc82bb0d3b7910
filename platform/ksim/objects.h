// Driver, device and file objects, volume parameter blocks, device names and links.
//
// Names live in one namespace without case: "\Device\X" for devices, "\DosDevices\X"
// (also reached as "\??\X" and, from user mode, "\\.\X") for links to them. A device
// is made with StackSize 1 and DO_DEVICE_INITIALIZING set; attaching puts it above the
// top of a stack (StackSize = the old top's + 1). Deleting a device that another one is
// still attached to calls the attached driver's FastIoDetachDevice, as when a volume
// goes away under a filter. Layouts and DO_ values are ours; field names are the
// kernel's.
#pragma once

#include "platform/ksim/dispatcher.h"
#include "platform/ksim/kernel_types.h"

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct FILE_OBJECT;
struct IRP;
struct VPB;
struct FAST_IO_DISPATCH;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PFILE_OBJECT = FILE_OBJECT*;
using PIRP = IRP*;
using PVPB = VPB*;
using PFAST_IO_DISPATCH = FAST_IO_DISPATCH*;

using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_UNLOAD = void(PDRIVER_OBJECT driver);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;
using DRIVER_ADD_DEVICE = NTSTATUS(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical_device);
using PDRIVER_ADD_DEVICE = DRIVER_ADD_DEVICE*;
using DRIVER_INITIALIZE = NTSTATUS(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
using PDRIVER_INITIALIZE = DRIVER_INITIALIZE*;

// What a driver image exports: DriverEntry, and KsimMessageTable when it logs events.
#define KSIM_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_QUERY_INFORMATION = 0x05;
constexpr UCHAR IRP_MJ_SET_INFORMATION = 0x06;
constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
constexpr UCHAR IRP_MJ_FILE_SYSTEM_CONTROL = 0x0D;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Device flags.
constexpr ULONG DO_VERIFY_VOLUME = 0x00000002;
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_EXCLUSIVE = 0x00000008;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_HAS_NAME = 0x00000040;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG DO_POWER_INRUSH = 0x00004000;

// Device types.
constexpr ULONG FILE_DEVICE_CD_ROM_FILE_SYSTEM = 0x00000003;
constexpr ULONG FILE_DEVICE_DISK = 0x00000007;
constexpr ULONG FILE_DEVICE_DISK_FILE_SYSTEM = 0x00000008;
constexpr ULONG FILE_DEVICE_NETWORK_FILE_SYSTEM = 0x00000014;
constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_DEVICE_TAPE_FILE_SYSTEM = 0x00000020;

// Device characteristics.
constexpr ULONG FILE_REMOVABLE_MEDIA = 0x00000001;
constexpr ULONG FILE_READ_ONLY_DEVICE = 0x00000002;
constexpr ULONG FILE_FLOPPY_DISKETTE = 0x00000004;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
};
using PDRIVER_EXTENSION = DRIVER_EXTENSION*;

struct DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;  // the driver's devices, newest first, through NextDevice
  ULONG Flags;
  UNICODE_STRING DriverName;
  PDRIVER_EXTENSION DriverExtension;
  PFAST_IO_DISPATCH FastIoDispatch;
  PDRIVER_UNLOAD DriverUnload;
  // Unset entries complete with STATUS_INVALID_DEVICE_REQUEST.
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  PVOID DriverSection;  // the kernel's own record of the driver
};

// A volume parameter block: a disk's and the file system volume mounted on it.
constexpr USHORT VPB_MOUNTED = 0x0001;

struct VPB {
  CSHORT Type;
  CSHORT Size;
  USHORT Flags;
  USHORT VolumeLabelLength;
  PDEVICE_OBJECT DeviceObject;  // the mounted volume device, once mounted
  PDEVICE_OBJECT RealDevice;    // the disk
  ULONG SerialNumber;
  ULONG ReferenceCount;
};

struct DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;  // opens of the device
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;
  PDEVICE_OBJECT AttachedDevice;  // the device attached directly above, if any
  ULONG Flags;
  ULONG Characteristics;
  PVPB Vpb;  // disks and disk file systems
  PVOID DeviceExtension;  // zeroed at creation
  ULONG DeviceType;
  CCHAR StackSize;
  struct {
    LIST_ENTRY ListEntry;  // free for the owning driver's queues
  } Queue;
  ULONG AlignmentRequirement;
  USHORT SectorSize;
  struct DEVOBJ_EXTENSION* DeviceObjectExtension;  // the kernel's own record of the device
};

struct SECTION_OBJECT_POINTERS {
  PVOID DataSectionObject;
  PVOID SharedCacheMap;
  PVOID ImageSectionObject;
};
using PSECTION_OBJECT_POINTERS = SECTION_OBJECT_POINTERS*;

// File object flags.
constexpr ULONG FO_WRITE_THROUGH = 0x00000010;
constexpr ULONG FO_SEQUENTIAL_ONLY = 0x00000020;
constexpr ULONG FO_NO_INTERMEDIATE_BUFFERING = 0x00000008;
constexpr ULONG FO_STREAM_FILE = 0x00000100;
constexpr ULONG FO_TEMPORARY_FILE = 0x00008000;
constexpr ULONG FO_DELETE_ON_CLOSE = 0x00010000;
constexpr ULONG FO_RANDOM_ACCESS = 0x00100000;

// Create options and the attribute that set file object flags at an open.
constexpr ULONG FILE_DIRECTORY_FILE = 0x00000001;
constexpr ULONG FILE_WRITE_THROUGH = 0x00000002;
constexpr ULONG FILE_SEQUENTIAL_ONLY = 0x00000004;
constexpr ULONG FILE_NO_INTERMEDIATE_BUFFERING = 0x00000008;
constexpr ULONG FILE_RANDOM_ACCESS = 0x00000800;
constexpr ULONG FILE_DELETE_ON_CLOSE = 0x00001000;
constexpr ULONG FILE_OPEN_BY_FILE_ID = 0x00002000;
// Create dispositions: the top byte of Create.Options.
constexpr ULONG FILE_SUPERSEDE = 0;
constexpr ULONG FILE_OPEN = 1;
constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_OPEN_IF = 3;
constexpr ULONG CreateOptions(ULONG disposition, ULONG options) { return disposition << 24 | (options & 0x00FFFFFF); }

// Information classes of IRP_MJ_QUERY_INFORMATION and IRP_MJ_SET_INFORMATION.
constexpr ULONG FileNameInformation = 9;
constexpr ULONG FileRenameInformation = 10;

// File-system and disk control codes.
constexpr ULONG FSCTL_MOVE_FILE = 0x00090074;
constexpr ULONG IOCTL_DISK_GET_PARTITION_INFO = 0x00074004;
constexpr USHORT FILE_ATTRIBUTE_TEMPORARY = 0x0100;

struct FILE_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;  // the real device the file was opened on
  PVPB Vpb;                     // the mounted volume's, for files of a volume
  PVOID FsContext;
  PVOID FsContext2;
  PSECTION_OBJECT_POINTERS SectionObjectPointer;
  PVOID PrivateCacheMap;
  NTSTATUS FinalStatus;
  FILE_OBJECT* RelatedFileObject;
  ULONG Flags;
  UNICODE_STRING FileName;
  LARGE_INTEGER CurrentByteOffset;
};

// STATUS_OBJECT_NAME_COLLISION when `device_name` is taken. `exclusive`: one open at a
// time (a second answers STATUS_ACCESS_DENIED). Recorded by the verifier at DISPATCH.
KSIM_API NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG device_extension_size, PUNICODE_STRING device_name,
                                 ULONG device_type, ULONG device_characteristics, BOOLEAN exclusive,
                                 PDEVICE_OBJECT* device);
KSIM_API void IoDeleteDevice(PDEVICE_OBJECT device);

KSIM_API NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link_name, PUNICODE_STRING device_name);
KSIM_API NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link_name);

// Attaches `source` above the top of `target`'s stack and answers that old top (null
// when `target` is being deleted).
KSIM_API PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
KSIM_API void IoDetachDevice(PDEVICE_OBJECT target);
// The top of `device`'s stack, with a reference the caller drops with ObDereferenceObject.
KSIM_API PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device);

// Opens the named device (or link): `*device` is the top of its stack, `*file` a file
// object on it whose last ObDereferenceObject sends CLEANUP and CLOSE. Not at DISPATCH.
KSIM_API NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING object_name, ACCESS_MASK desired_access,
                                           PFILE_OBJECT* file, PDEVICE_OBJECT* device);

constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
