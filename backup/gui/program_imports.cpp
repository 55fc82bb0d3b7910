// The program's one application object, over the backup API it imports by name.
#include "backup/api/vlbackup_api.h"
#include "backup/gui/backup_api_table.h"
#include "backup/gui/vlbackupgui_app.h"

namespace {
const vlbackupgui::BackupApi kImports = {&VlBackupSetOn, &VlBackupSetOff, &VlBackupGetStatus, &VlBackupGetLogDir};
CVlbackupguiApp theApp(kImports);
}  // namespace
