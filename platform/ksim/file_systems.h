// File-system registration, the notification filters attach by, and DOS names.
//
// A file system registers its control device. A driver asking for registration changes
// is called at once for each disk file system already registered (active), then for
// every one that registers (active) or unregisters (not active) later. Drive letters
// are the machine's own: a storage device is given its letter by the machine, and
// IoVolumeDeviceToDosName answers it ("E:") in paged pool the caller frees with
// ExFreePool; a test can make it fail.
#pragma once

#include "platform/ksim/objects.h"

using DRIVER_FS_NOTIFICATION = void(PDEVICE_OBJECT device, BOOLEAN active);
using PDRIVER_FS_NOTIFICATION = DRIVER_FS_NOTIFICATION*;

KSIM_API void IoRegisterFileSystem(PDEVICE_OBJECT device);
KSIM_API void IoUnregisterFileSystem(PDEVICE_OBJECT device);
KSIM_API NTSTATUS IoRegisterFsRegistrationChange(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);
KSIM_API void IoUnregisterFsRegistrationChange(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);

// `volume_device`: a storage device, or a volume mounted on one.
// A stream file object on `file`'s volume (or on `device` when `file` is null): no
// create request is sent; FO_STREAM_FILE is set; the file system fills its contexts.
// Its last ObDereferenceObject sends IRP_MJ_CLOSE to the top of the volume's stack.
// Null when memory is out.
KSIM_API PFILE_OBJECT IoCreateStreamFileObject(PFILE_OBJECT file, PDEVICE_OBJECT device);

KSIM_API NTSTATUS IoVolumeDeviceToDosName(PVOID volume_device, PUNICODE_STRING dos_name);

// Devices that get IRP_MJ_SHUTDOWN when the machine shuts down, in registration order.
KSIM_API NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT device);
KSIM_API void IoUnregisterShutdownNotification(PDEVICE_OBJECT device);
