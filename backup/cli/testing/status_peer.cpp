// The console program's benchmark peer: a program that loads the backup API and asks
// the status once, and nothing else (no class library start of its own, no message
// set). Its exit code is the status.
#include "backup/api/vlbackup_api.h"

int main() { return VlBackupGetStatus(); }
