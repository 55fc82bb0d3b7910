// The cache's side of the filter connection: the two tables it hands the filters, the
// connect and cut-off, the disk read and write entries, disk registration, and the
// pause, resume and enable around flushes and purges.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

extern KeldDiskFilterTable KcDiskFilterTable;
extern KeldFsFilterTable KcFsFilterTable;

// Fills both tables (an in-process image keeps its globals from one load to the next).
void KcInitializeFilterTables();
NTSTATUS KcConnectFilters();
void KcDisconnectFilters();
// A pending answer is waited for and its final status is the answer.
NTSTATUS KcSendInternalControl(PCWSTR device_name, ULONG code, PVOID input, ULONG input_length, PVOID output,
                               ULONG output_length);

NTSTATUS KcDiskRead(KeldDiskExtension* disk, PIRP irp);
NTSTATUS KcDiskWrite(KeldDiskExtension* disk, PIRP irp);
NTSTATUS KcRegisterDisk(KeldDiskExtension* disk);
NTSTATUS KcUnregisterDisk(KeldDiskExtension* disk);

BOOLEAN KcPauseCaching();
void KcResumeCaching(BOOLEAN enabled);
void KcEnableCaching();
