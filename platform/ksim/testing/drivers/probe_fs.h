// The probe file system: a disk file system that mounts volumes and, optionally,
// stands behind a recogniser; traced (probe_support.h) with its service name.
//
// Its entry registers the control device "\Device\ProbeFs" ("register"), or with
// "Recognizer" = 1 in its Services key the recogniser "\Device\ProbeFsRecognizer"
// instead, which answers every mount STATUS_FS_DRIVER_REQUIRED ("recognise") and at
// IRP_MN_LOAD_FILE_SYSTEM ("load") registers the real control device and unregisters
// itself. A mount ("mount on top" when its own location names the top of the storage
// stack, else "mount below top") makes a volume device that sends reads and writes to
// that device. On a volume: opens ("create", "create paging" with
// SL_OPEN_PAGING_FILE), cleanups and closes succeed; a read or write is traced and
// passed down. Its FastIoRead and FastIoWrite are traced ("fast read", "fast write")
// and answer FALSE, unless "FastIo" = 1, when they complete the transfer themselves
// (reads fill the buffer with kProbeFsFastByte).
#pragma once

#include "platform/ksim/kernel.h"

constexpr UCHAR kProbeFsFastByte = 0xF1;

NTSTATUS ProbeFsDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
