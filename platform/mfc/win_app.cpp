/*
 * Ties the registered CWinApp to the start and stop of wxWidgets. The constructor stores the
 * object in the_app, so it must exist before run_application, which starts the toolkit, calls
 * InitInstance, runs the main loop when that answers TRUE, and stops the toolkit last.
 */
#include "platform/mfc/win_app.h"

#include <cstdio>
#include <string>

#include "platform/mfc/app_state.h"
#include "platform/mfc/picture.h"
#include "platform/win32/library.h"

#include <wx/app.h>
#include <wx/init.h>

namespace {

CWinApp* the_app = nullptr;

// The program's work is InitInstance's, after the toolkit has started.
class ToolkitApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

std::string program_name() {
  const std::string& path = vqwin::main_program_path();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path;
  // "/usr/bin/demo" gives "demo".
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_hInstance(AfxGetInstanceHandle()) {
  // Static, so that m_pszAppName stays valid after the constructor; constructing another CWinApp
  // replaces the text.
  static std::string name;
  name = appName ? appName : program_name();
  m_pszAppName = name.c_str();
  the_app = this;
}

CWinApp::~CWinApp() {
  // An object that is no longer the registered one leaves the registration alone.
  if (the_app == this) the_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(id)); }

CWinApp* AfxGetApp() { return the_app; }

namespace vqmfc {

bool start_toolkit(int argc, char** argv) {
  // A failed check of the toolkit is written to standard error; its own dialog would
  // stop the program and its tests.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    std::fprintf(stderr, "toolkit check failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
  });
  // Set before wxEntryStart, which then uses this object as the application; wxWidgets deletes it
  // in its cleanup.
  wxApp::SetInstance(new ToolkitApp);
  if (!wxEntryStart(argc, argv)) return false;
  return wxTheApp->CallOnInit();
}

void stop_toolkit() { wxEntryCleanup(); }

int run_application(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (!app) {
    std::fprintf(stderr, "vqmfc: the program has no application object\n");
    return 1;
  }
  if (!start_toolkit(argc, argv)) {
    std::fprintf(stderr, "vqmfc: the display cannot be opened\n");
    return 1;
  }
  int code = 0;
  if (app->InitInstance()) {
    wxTheApp->OnRun();
    code = app->ExitInstance();
  }
  stop_toolkit();
  return code;
}

}  // namespace vqmfc
