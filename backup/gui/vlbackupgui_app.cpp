/*
 * Does the program's whole work inside InitInstance, which returns FALSE on every path so that the
 * framework starts no message loop of its own. The libraries come up first and go down last, and
 * the resource module is in place before any title or dialog is loaded from it.
 */
#include "backup/gui/vlbackupgui_app.h"

#include <clocale>
#include <cstdlib>

#include "backup/gui/resource_ids.h"
#include "backup/gui/vlbackupgui_dlg.h"
#include "classlib/vqcl_init.h"
#include "core/vq_core.h"
#include "platform/langmgr/locale_manager.h"
#include "platform/mfc/app_state.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/other_windows.h"
#include "platform/mfc/worker_thread.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/mutexes.h"

namespace res = vlbackupgui::res;

namespace {
constexpr const char* kLocaleKey = "Software\\Velqor Software\\Command Desk\\2.0";
constexpr const char* kLocaleValue = "LocaleDir";
constexpr LANGID kDefaultLanguage = 1033;
constexpr const char* kInstanceMutex = "{802C25F0-E7AE-466c-9624-651AAE9E560C}";
constexpr auto kThreadWait = std::chrono::seconds(5);
}  // namespace

CVlbackupguiApp::CVlbackupguiApp(const vlbackupgui::BackupApi& api) : m_api(api) {}

bool CVlbackupguiApp::RunDialog() {
  CVlbackupguiDlg dlg(m_api, m_stop);
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // Set before the wait, or the poll thread would sleep out its interval while the program waits
  // for it.
  m_stop.set();
  return vqmfc::wait_for_worker_threads(kThreadWait);
}

BOOL CVlbackupguiApp::InitInstance() {
  VQCoreLibInit();
  VQCLLibInit();

  m_localeManager = new CLocaleManager(kLocaleKey, kLocaleValue, TRUE, m_hInstance, kDefaultLanguage);
  m_hResource = m_localeManager->GetModuleHandleA(nullptr);
  if (!m_hResource) {
    // Written out here because the program's texts live in the module that was not found.
    AfxMessageBox("Unable to load the resource file.", MB_OK);
    delete m_localeManager;
    m_localeManager = nullptr;
    VQCLLibUninit();
    VQCoreLibUninit();
    return FALSE;
  }
  AfxSetResourceHandle(m_hResource);
  std::setlocale(LC_ALL, "");

  HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceMutex);
  // An existing mutex still yields a handle; only the last error tells the two apart, so it is
  // read before another call can change it.
  const bool owned = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  bool threadsEnded = true;
  if (mutex && !owned) {
    CString title;
    title.LoadString(res::kTitle);
    // The running instance is found by its window title. When no such window exists, this start
    // runs the dialog itself.
    if (HWND running = FindWindowA(nullptr, title)) {
      if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
      BringWindowToTop(running);
      BringWindowToTop(GetLastActivePopup(running));
      SetForegroundWindow(running);
      ShowWindow(running, SW_SHOW);
    } else {
      threadsEnded = RunDialog();
    }
  } else {
    threadsEnded = RunDialog();
  }

  if (mutex) {
    if (owned) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  delete m_localeManager;
  m_localeManager = nullptr;
  // quick_exit runs no destructors of globals, so the stop flag in this object stays valid for a
  // thread that still reads it.
  if (!threadsEnded) std::quick_exit(0);
  VQCLLibUninit();
  VQCoreLibUninit();
  return FALSE;
}
