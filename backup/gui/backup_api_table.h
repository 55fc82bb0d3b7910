// The four backup API entries the dialog program calls, as a table of function
// pointers: the program's imports (program_imports.cpp), or a scripted table in tests.
//
// Constant once made; every entry may be called from several threads at once, as the
// API allows.
#pragma once

#include "backup/api/vlbackup_api.h"

namespace vlbackupgui {

struct BackupApi {
  VlBackupStatus (*set_on)();
  VlBackupStatus (*set_off)();
  VlBackupStatus (*get_status)();
  const char* (*get_log_dir)();
};

}  // namespace vlbackupgui
