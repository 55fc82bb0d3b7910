// CDialog: a dialog built from a template of the resource module, modal (DoModal,
// EndDialog) or modeless (Create with an owner; EndDialog hides it; it is destroyed
// with its owner, then PostNcDestroy runs).
//
// Keys, as Windows dialogs take them: Esc and the close request reach OnCancel
// (through IDCANCEL), F1 sends ID_HELP, Tab and Shift+Tab move the focus to the next
// and previous control (a control that answers WM_GETDLGCODE with DLGC_WANTTAB gets
// them instead, as WM_KEYDOWN), Enter presses the template's default button when it has one
// and does nothing otherwise. On the toolkit's thread only.
#pragma once

#include "platform/mfc/wnd.h"

using INT_PTR = intptr_t;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog until EndDialog; answers EndDialog's result, or -1 when the template
  // is missing.
  virtual INT_PTR DoModal();
  // A modeless dialog owned by `parent`, hidden until shown; FALSE when the template is
  // missing.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  // The template's default button, 0 when it has none.
  int DefaultButtonId() const { return m_defaultId; }
  bool IsModal() const { return m_modal; }

 protected:
  LRESULT OnInitDialogMessage(WPARAM, LPARAM);
  LRESULT OnCloseMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL Build(CWnd* owner, bool modal);

  UINT m_templateId;
  CWnd* m_pOwner;
  int m_defaultId = 0;
  bool m_modal = false;
  bool m_ended = false;
  int m_result = 0;
  std::vector<std::unique_ptr<CWnd>> m_wrappers;  // the template's controls, until bound
  friend class DialogBuilder;
};
