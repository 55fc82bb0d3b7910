// CVlbackupguiDlg: the main dialog (dialog 102). It shows the backup state, turns
// backup mode on and off, opens the log viewer and the help, and polls the state.
//
// Each request runs on a worker thread of the layer and the poll on one more; they
// touch no control but send their result to the dialog's handle and wait for it to be
// shown (a result sent once the window is gone answers 0 and is dropped). The poll
// ends when the stop flag is set, which the program does once the dialog has ended.
// The dialog itself is used on the toolkit's thread only; the API table and the stop
// flag must outlive every thread it started.
#pragma once

#include "backup/gui/backup_api_table.h"
#include "backup/gui/button_style.h"
#include "backup/gui/dialog_rules.h"
#include "backup/gui/stop_flag.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"

class CLogViewer;

constexpr UINT WM_BACKUP_REQUEST = WM_USER + 101;
constexpr UINT WM_BACKUP_RESULT = WM_USER + 102;
constexpr UINT WM_BACKUP_POLL = WM_USER + 103;

class CVlbackupguiDlg : public CDialog {
 public:
  CVlbackupguiDlg(const vlbackupgui::BackupApi& api, const vlbackupgui::StopFlag& stop, CWnd* parent = nullptr);

  int LastStatus() const { return lastStatus; }
  CLogViewer* LogViewer() const { return logViewer; }
  CButtonStyle& Button(int id);

  int pollInterval = 2000;  // milliseconds

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnTurnOn();
  afx_msg void OnTurnOff();
  afx_msg void OnViewLogs();
  afx_msg void OnHelp();
  afx_msg LRESULT OnBackupRequest(WPARAM request, LPARAM);
  afx_msg LRESULT OnBackupResult(WPARAM request, LPARAM status);
  afx_msg LRESULT OnBackupPoll(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowStatus(const CString& text, bool animate);
  void ShowStatus(int textId, bool animate);
  void ShowLayout(vlbackupgui::Layout layout);
  void SetCaptions();

  const vlbackupgui::BackupApi& m_api;
  const vlbackupgui::StopFlag& m_stop;
  CButtonStyle m_help;
  CButtonStyle m_turnOn;
  CButtonStyle m_turnOff;
  CButtonStyle m_viewLogs;
  CStatic m_label;
  CAnimateCtrl m_animate;
  CString m_statusText;
  int lastStatus = vlbackupgui::kInitialLastStatus;
  CLogViewer* logViewer = nullptr;
  HICON m_hIcon = nullptr;
};
