// CWinApp: the program's one application object, as in MFC. The layer's main()
// starts the toolkit, runs InitInstance and ends the program with exit code 0 when it
// answers FALSE (the dialog program's way); TRUE runs the toolkit's main loop until
// the last window goes, then ExitInstance gives the exit code.
#pragma once

#include "platform/mfc/afx_types.h"

class CWnd;

class CWinApp {
 public:
  // The one object registers itself; `appName` is the title of application-wide boxes
  // (the program's file name when null).
  explicit CWinApp(LPCTSTR appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // The icon `id` of the resource module.
  HICON LoadIcon(UINT id) const;

  LPCTSTR m_pszAppName;
  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

namespace vqmfc {

// Starts the toolkit on the calling thread (the window thread from then on); false
// when it cannot (no display). stop_toolkit ends it.
bool start_toolkit(int argc, char** argv);
void stop_toolkit();
// What the layer's main() does: start, InitInstance, the loop when asked, stop.
int run_application(int argc, char** argv);

}  // namespace vqmfc
