// CLogViewer: the modeless log viewer (dialog 154): the handler's log files of the
// folder the backup API reports, in a sortable grid, and Open, which shows the chosen
// file in the text viewer. Closing it hides it; it is destroyed with its owner and then
// deletes itself. Its list is filled once, when it is made.
//
// On the toolkit's thread only. Made with new; Create's failure leaves it to the caller
// to delete.
#pragma once

#include "backup/gui/cug.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"

class CLogViewer : public CDialog {
 public:
  // `logDirectory` answers the folder (Windows form) or null when there is none.
  explicit CLogViewer(const char* (*logDirectory)());

  // The dialog, owned by `owner`, hidden until shown; FALSE when it cannot be made.
  BOOL Create(CWnd* owner);
  Cug& Grid() { return m_grid; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void PostNcDestroy() override;
  afx_msg void OnOpen();
  DECLARE_MESSAGE_MAP()

 private:
  const char* (*m_logDirectory)();
  CButton m_open;
  Cug m_grid;
};
