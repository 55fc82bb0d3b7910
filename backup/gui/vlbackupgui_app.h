// CVlbackupguiApp: the dialog program. InitInstance starts its own copy of the core
// runtime and the class library, finds the resource module for the user's language,
// keeps to one instance per logon (a second start brings the running window forward),
// runs the main dialog and ends.
//
// The end: once the dialog has ended, the stop flag ends the poll and the program
// waits at most five seconds for its threads. A thread still alive then is inside the
// backup API; the program releases what it holds of its own and ends at once with
// quick_exit(0), leaving running the class library and core that the thread uses.
// So the poll thread ends with the dialog, not with the process.
//
// One object (the program's global); on the toolkit's thread.
#pragma once

#include "backup/gui/backup_api_table.h"
#include "backup/gui/stop_flag.h"
#include "platform/mfc/win_app.h"

class CLocaleManager;

class CVlbackupguiApp : public CWinApp {
 public:
  explicit CVlbackupguiApp(const vlbackupgui::BackupApi& api);
  BOOL InitInstance() override;

 private:
  // Runs the main dialog, then stops the poll and waits for the threads; false when
  // some still run after the wait.
  bool RunDialog();

  const vlbackupgui::BackupApi& m_api;
  vlbackupgui::StopFlag m_stop;
  HINSTANCE m_hResource = nullptr;
  CLocaleManager* m_localeManager = nullptr;
};
