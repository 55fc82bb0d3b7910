// The fake disk: a PDO driver standing in for the machine's disks until the simulated
// disk comes. Its entry makes the physical device object "\Device\Harddisk<n>\DR<n>"
// (n: the "DiskNumber" value of its Services key, default 0) over 64 KiB of zeroed
// sectors. Reads and writes are 512-aligned (else STATUS_INVALID_PARAMETER) and within
// the disk (else STATUS_END_OF_FILE); Plug and Play and power requests succeed. Every
// request it sees is traced (probe_support.h) as "<irp>".
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG kFakeDiskBytes = 64 * 1024;

NTSTATUS FakeDiskDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
