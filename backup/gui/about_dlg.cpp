/*
 * Appends the version to the product-name control once the base class has initialised the box; a
 * template without that control is left as it is.
 */
#include "backup/gui/about_dlg.h"

#include "backup/gui/resource_ids.h"

namespace res = vlbackupgui::res;

namespace {
constexpr const char* kVersion = "3.20.006.000";
}  // namespace

CAboutDlg::CAboutDlg() : CDialog(res::kAboutDialog) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* product = GetDlgItem(res::kProductName)) {
    CString name;
    product->GetWindowText(name);
    CString text;
    text.Format("%s %s", name, kVersion);
    product->SetWindowText(text);
  }
  return TRUE;
}
