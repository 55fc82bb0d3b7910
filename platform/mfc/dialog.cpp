/*
 * Builds a dialog from its template and runs its life. Build() makes the window and controls, then
 * sends WM_INITDIALOG; DoModal() loops until EndDialog() and destroys the window, while Create()
 * returns with it built. Commands and close requests come in through the message map and end in
 * OnOK() or OnCancel().
 */
#include "platform/mfc/dialog.h"

#include <span>

#include "platform/mfc/app_state.h"
#include "platform/mfc/dialog_window.h"
#include "platform/mfc/resource_table.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::OnInitDialogMessage)
  ON_MESSAGE(WM_CLOSE, &CDialog::OnCloseMessage)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pOwner(parent) {}

CDialog::~CDialog() = default;

BOOL CDialog::Build(CWnd* owner, bool modal) {
  if (m_hWnd) return FALSE;
  const VqResDialog* form = vqmfc::find_dialog(AfxGetResourceHandle(), static_cast<int>(m_templateId));
  if (!form) return FALSE;
  m_modal = modal;
  m_ended = false;
  m_defaultId = 0;
  // The first control flagged as default wins; later ones are ignored.
  for (const VqResControl& c : std::span(form->controls, form->control_count))
    if ((c.flags & VQRES_DEFAULT) && m_defaultId == 0) m_defaultId = c.id;
  vqmfc::build_dialog(*this, *form, owner, m_wrappers);
  SendMessage(WM_INITDIALOG);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!Build(m_pOwner, true)) return -1;
  // A handler of WM_INITDIALOG may already have called EndDialog(); a loop started after that
  // would have missed its end.
  if (!m_ended) {
    auto* peer = static_cast<vqmfc::DialogPeer*>(Peer());
    peer->dialog()->run_modal_loop();
  }
  INT_PTR result = m_result;
  DestroyWindow();
  m_wrappers.clear();
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_templateId = templateId;
  m_pOwner = parent;
  return Build(parent, false);
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  auto* peer = dynamic_cast<vqmfc::DialogPeer*>(Peer());
  if (!peer || !peer->dialog()) return;
  if (m_modal) {
    peer->dialog()->end_modal_loop();
  } else {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  for (CWnd* c : Children())
    if (c->IsTabStop() && c->IsWindowVisible() && c->IsWindowEnabled()) {
      c->SetFocus();
      break;
    }
  return TRUE;
}

void CDialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::OnInitDialogMessage(WPARAM, LPARAM) { return OnInitDialog(); }

LRESULT CDialog::OnCloseMessage(WPARAM, LPARAM) {
  // Sent as a command, not called directly, so that a derived class's own IDCANCEL entry is
  // honoured.
  SendMessage(WM_COMMAND, IDCANCEL);
  return 0;
}
