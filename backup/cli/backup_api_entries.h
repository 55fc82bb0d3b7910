// BackupApiEntries: the four exports of the backup API that the console program calls:
// VlBackupSetOn, VlBackupSetOff, VlBackupGetStatus and VlBackupGetLogDirW, never the
// narrow VlBackupGetLogDir. main hands in the library's own exports; tests hand in
// stand-ins, to reach answers the library never gives (-1, 7, 6 for turning on or
// off) and steps that throw.
#pragma once

#include "backup/api/vlbackup_api.h"

struct BackupApiEntries {
  VlBackupStatus (*setOn)();
  VlBackupStatus (*setOff)();
  VlBackupStatus (*getStatus)();
  // The log directory in UTF-16, or null.
  const char16_t* (*getLogDirW)();
};
