// The five exports of libw64vlbackupapi.so and the module's start and stop of its own
// copy of the class library.
#include "backup/api/controller.h"
#include "backup/api/vlbackup_api.h"
#include "classlib/vqcl_init.h"

namespace {

// The library carries its own copy of the class library: started while it is loaded.
__attribute__((constructor)) void startLibrary() { VQCLLibInit(); }
__attribute__((destructor)) void stopLibrary() { VQCLLibUninit(); }

VlBackupStatus command(VlBackupStatus (CController::*send)()) {
  CController* instance = CController::getInstance();
  return instance ? (instance->*send)() : BACKUP_ERROR;
}

template <class Text>
Text directory(Text (CController::*read)()) {
  CController* instance = CController::getInstance();
  return instance ? (instance->*read)() : nullptr;
}

}  // namespace

// The controller's operations throw nothing; no barrier is needed beyond theirs.
VlBackupStatus VlBackupSetOn() { return command(&CController::setOn); }
VlBackupStatus VlBackupSetOff() { return command(&CController::setOff); }
VlBackupStatus VlBackupGetStatus() { return command(&CController::getStatus); }
const char* VlBackupGetLogDir() { return directory(&CController::getLogDir); }
const char16_t* VlBackupGetLogDirW() { return directory(&CController::getLogDirW); }
