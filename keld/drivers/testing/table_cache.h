// keld::testing::TableCache: a stand-in cache for the filters' tests. It connects to
// KeldDf with a table of recording entries, so a filter is tested without KeldCache:
// the read and write entries answer a settable status (STATUS_PENDING: they complete
// the request themselves) and can hold reads at a gate; register, unregister and purge
// are recorded. In-process only; one machine at a time.
#pragma once

#include <string>
#include <vector>

#include "keld/drivers/common/keld_tables.h"

namespace keld::testing {

class TableCache {
 public:
  // Clears what was recorded and the answers (the entry stays).
  static void Reset();
  // IOCTL_KELD_CONNECT_DISK_FILTER to "\Device\KeldDf" with `input` bytes of a table of
  // `version` and an output of `output` bytes: the status, the entry kept on success.
  static NTSTATUS ConnectDisk(ULONG version = KELD_DISK_FILTER_TABLE_VERSION, ULONG input = sizeof(KeldDiskFilterTable),
                              ULONG output = sizeof(KeldFilterEntry));
  static KeldFilterEntry DiskEntry();
  // IOCTL_KELD_CONNECT_FS_FILTER to "\Device\KeldFsf", as ConnectDisk.
  static NTSTATUS ConnectFs(ULONG input = sizeof(KeldFsFilterTable), ULONG output = sizeof(KeldFilterEntry));
  static KeldFilterEntry FsEntry();
  // What the close request entry answers (3 asks for the close done report).
  static void SetCloseAnswer(ULONG answer);
  // The file-opened entry raises a status instead of returning.
  static void RaiseInFileOpened(bool raise);
  static void SetTransferAnswer(NTSTATUS status);
  // While gated, a read entry waits until the gate opens.
  static void GateReads(bool gated);
  static void WaitReadInside();
  static bool ReadInside();
  static void OpenGate();
  // "read N", "write N", "register N", "unregister N", "purge" (N: the disk number);
  // "opened NAME" (the file object's name), "close", "close done", "flush", "rename".
  static std::vector<std::string> Calls();
  static std::vector<PDEVICE_OBJECT> Purged();
};

}  // namespace keld::testing
