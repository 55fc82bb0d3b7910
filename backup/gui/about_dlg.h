// CAboutDlg: the About box (dialog 100), opened from the main dialog's system menu.
// Control 1002 shows the product name of the template followed by the version.
//
// On the toolkit's thread only.
#pragma once

#include "platform/mfc/dialog.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  BOOL OnInitDialog() override;
};
