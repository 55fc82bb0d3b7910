/*
 * Counts the configured paging files in the registry, allocates one slot for each, and stores the
 * file objects as the files are opened. PagingFilesUnassigned is the number of free slots and,
 * once decremented, the index of the slot to fill. KfsReadPagingFiles has to run before an open
 * can be recorded; with no table, KfsRecordPagingFile returns at once.
 */
#include "keld/drivers/fsfilter/kfs_paging_files.h"

#include <cstring>

#include "keld/drivers/fsfilter/kfs_driver.h"

namespace {

constexpr ULONG kCopyTag = KeldPoolTag("kdSP");
constexpr ULONG kTableTag = KeldPoolTag("kdFP");

// Called once per string ("path size size"): counts it.
NTSTATUS CountPagingFile(PWSTR, ULONG type, PVOID data, ULONG length, PVOID context, PVOID) {
  // The registry routine splits a multi-string value and delivers its parts as REG_SZ, one call
  // per string.
  if (type != REG_SZ || !data) return STATUS_SUCCESS;
  const auto* text = static_cast<const WCHAR*>(data);
  ULONG characters = 0;
  while (characters < length / 2 && text[characters] != 0 && text[characters] != u' ') ++characters;
  auto* path = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, (characters + 1) * sizeof(WCHAR), kCopyTag));
  if (!path) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(path, text, characters * sizeof(WCHAR));
  path[characters] = 0;
  ExFreePoolWithTag(path, kCopyTag);
  ++*static_cast<ULONG*>(context);
  return STATUS_SUCCESS;
}

}  // namespace

void KfsReadPagingFiles() {
  ULONG count = 0;
  // The second, zeroed element ends the query list.
  RTL_QUERY_REGISTRY_TABLE query[2] = {};
  query[0].QueryRoutine = CountPagingFile;
  query[0].Name = const_cast<PWSTR>(u"PagingFiles");
  if (!NT_SUCCESS(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, u"Session Manager\\Memory Management", query, &count,
                                         nullptr)) ||
      count == 0) {
    return;
  }
  const SIZE_T bytes = count * sizeof(KeldPagingFileEntry);
  auto* table = static_cast<KeldPagingFileEntry*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTableTag));
  if (!table) return;
  std::memset(table, 0, bytes);
  KfsDriver.PagingFiles = table;
  KfsDriver.PagingFileCount = count;
  KfsDriver.PagingFilesUnassigned = static_cast<LONG>(count);
}

void KfsRecordPagingFile(PFILE_OBJECT file) {
  if (!KfsDriver.PagingFiles || InterlockedCompareExchange(&KfsDriver.PagingFilesUnassigned, 0, 0) <= 0) return;
  const LONG unassigned = InterlockedCompareExchange(&KfsDriver.PagingFilesUnassigned, 0, 0);
  // Filled slots run from `unassigned` to the end. With three slots and one still free, the loop
  // looks at 2 and 1 and leaves 0.
  for (LONG i = static_cast<LONG>(KfsDriver.PagingFileCount) - 1; i >= unassigned; --i) {
    if (KfsDriver.PagingFiles[i].FileObject == file) return;  // recorded once
  }
  // With two slots, the first open takes the counter from 2 to 1 and fills slot 1, and the next
  // fills slot 0. The negative test stops opens that passed the first check together when fewer
  // slots were left.
  const LONG index = InterlockedDecrement(&KfsDriver.PagingFilesUnassigned);
  if (index < 0) return;
  KfsDriver.PagingFiles[index].FileObject = file;
  KfsDriver.PagingFiles[index].Recorded = TRUE;
}

void KfsFreePagingFiles() {
  if (KfsDriver.PagingFiles) ExFreePoolWithTag(KfsDriver.PagingFiles, kTableTag);
  KfsDriver.PagingFiles = nullptr;
  KfsDriver.PagingFileCount = 0;
  KfsDriver.PagingFilesUnassigned = 0;
}
