// The tracked-file database: its life cycle, the built-in path policies, the paging
// files KeldFsf learned, the file-system table's open, close and rename entries, naming
// an open file, and the tracked names of the control codes.
//
// The creation answers its failure as a status (the start fails with it) instead of
// raising it.
#pragma once

#include "keld/drivers/cache/tracked_tables.h"

constexpr ULONG KC_FILE_RECORDED = 1;
constexpr ULONG KC_FILE_NOT_RECORDED = 5;
constexpr ULONG KC_CLOSE_NO_REPORT = 2;
constexpr ULONG KC_NAME_BUFFER_BYTES = 524;

// STATUS_INSUFFICIENT_RESOURCES (after its allocation event) or STATUS_DEVICE_NOT_READY.
NTSTATUS KcCreateTrackedFiles(PCWSTR registry_path);
BOOLEAN KcFreeTrackedFiles();

ULONG KcFileOpened(PIO_STACK_LOCATION location, PDEVICE_OBJECT lower, PUNICODE_STRING dos_name);
ULONG KcCloseRequest(PIO_STACK_LOCATION location);
ULONG KcRenameDone(PIRP irp, PUNICODE_STRING dos_name);

bool KcIsValidTrackedName(PCUNICODE_STRING name);
KcTrackedName* KcAddTrackedName(PCUNICODE_STRING name, ULONG policy);
NTSTATUS KcAddTrackedFileByName(PCWSTR text, ULONG policy);
NTSTATUS KcRemoveTrackedName(PCUNICODE_STRING name);
NTSTATUS KcClearTrackedNames();
NTSTATUS KcListTrackedNames(PVOID buffer, PULONG length);

// `name` gets a buffer of KC_NAME_BUFFER_BYTES (tag "kdNF") the caller frees.
bool KcGetOpenFileName(PFILE_OBJECT file, PDEVICE_OBJECT lower, PCUNICODE_STRING dos_name, PUNICODE_STRING name);
bool KcQueryFileName(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG information_class, PVOID buffer,
                     ULONG length);
constexpr ULONG KC_FILE_NAME_TAG = KeldPoolTag("kdNF");
