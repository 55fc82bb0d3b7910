// The exports of libw64vlbackupapi.so: turn the engine's backup mode on and off, ask
// its state, and find the directory of the backup event handler's logs.
//
// The library owns everything it hands out: a directory pointer stays valid while the
// library is loaded, and the caller neither frees nor changes it. Every export may be
// called from any thread at once; the three commands block until the engine has
// answered two requests. No export lets an exception out.
#pragma once

#include <cstdint>

#define VLBACKUPAPI_API extern "C" __attribute__((visibility("default")))

// The result of the three commands.
enum VlBackupStatus : int32_t {
  BACKUP_ON = 0,
  BACKUP_ON_WITH_ERRORS = 1,  // on, but at least one file failed to enter backup mode
  BACKUP_OFF = 2,
  BACKUP_ERROR = 3,           // the command failed or the reply was not understood
  BACKUP_BUSY = 4,            // the handler is turning backup mode on or off
  BACKUP_INSTALL_ERROR = 5,   // the engine or the handler is not there or refused
  BACKUP_NO_STATUS = 6,       // status request only: the engine answered 3001
};

VLBACKUPAPI_API VlBackupStatus VlBackupSetOn();
VLBACKUPAPI_API VlBackupStatus VlBackupSetOff();
VLBACKUPAPI_API VlBackupStatus VlBackupGetStatus();
// The log directory in the default 8-bit encoding, or null when it cannot be read.
VLBACKUPAPI_API const char* VlBackupGetLogDir();
// The log directory in UTF-16, or null when it cannot be read.
VLBACKUPAPI_API const char16_t* VlBackupGetLogDirW();
