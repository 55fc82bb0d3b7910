// vlbackup64: turns the engine's backup mode on or off, or asks its state, from a
// command prompt or a script.
#include "backup/api/vlbackup_api.h"
#include "backup/cli/backup_program.h"

int main(int argc, char** argv) {
  const BackupProgramParts parts{{&VlBackupSetOn, &VlBackupSetOff, &VlBackupGetStatus, &VlBackupGetLogDirW},
                                 &makeConsoleWriter,
                                 &makeBackupMessages};
  return startBackupProgram(argc, argv, parts);
}
