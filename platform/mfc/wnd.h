// CWnd: a window of the program, as in MFC. It routes each message through its class's
// message map (then its bases'), else to DefWindowProc, the toolkit's default handling;
// it also wraps what the program does to its windows (text, show, enable, rectangles,
// focus, repaint, child controls).
//
// A CWnd is used on its window's thread only; SendMessage and PostMessage are the only
// calls other threads may make (they go through the window's handle, see
// window_table.h). The object is owned by the program (a member or a heap object whose
// PostNcDestroy deletes it); the handle and the toolkit window by the framework.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/afx_types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_map.h"
#include "platform/mfc/window_peer.h"

class CDataExchange;
class CDC;

class CWnd {
 public:
  CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Messages. SendMessage runs the handler now when called on the window's thread.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Finds the handler in the message maps; FALSE when none takes the message.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default handling of the message being handled.
  LRESULT Default();

  // The window.
  void SetWindowText(LPCTSTR text);
  void GetWindowText(CString& text) const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  HICON SetIcon(HICON icon, BOOL big);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  // The extent of one line of `text` in the window's font, as a context of the window
  // with its font selected would measure it.
  CSize GetTextExtent(const CString& text) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPRECT rect) const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  CWnd* SetFocus();
  static CWnd* GetFocus();
  BOOL SetForegroundWindow();
  void BringWindowToTop();
  CWnd* GetParent() const { return m_pParent; }
  int GetDlgCtrlID() const { return m_nID; }
  CWnd* GetDlgItem(int id) const;
  // The next (or, with previous, the previous) child in tab order after `control`
  // that is shown, enabled and a tab stop, wrapping round.
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  virtual BOOL DestroyWindow();
  // The window's system menu (Close, then what the program appends); revert TRUE puts
  // it back to that and answers null.
  CMenu* GetSystemMenu(BOOL revert);
  // A modal message box owned by this window (see message_box.h).
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

  // Data exchange: UpdateData(FALSE) puts the data into the controls, TRUE takes it.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Handlers with the default handling; a class that maps one calls it as its base.
  afx_msg void OnPaint();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg BOOL OnIconEraseBkgnd(CDC* dc);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags);

  // The framework's side: the toolkit window behind this object, its parent, its id.
  vqmfc::WindowPeer* Peer() const { return m_peer.get(); }
  void AttachPeer(std::unique_ptr<vqmfc::WindowPeer> peer, CWnd* parent, int id, bool tabStop);
  std::unique_ptr<vqmfc::WindowPeer> DetachPeer();
  bool IsTabStop() const { return m_tabStop; }
  const std::vector<CWnd*>& Children() const { return m_children; }
  void AddChild(CWnd* child);
  void ReplaceChild(CWnd* old_child, CWnd* new_child);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  virtual void DoDataExchange(CDataExchange* dx);
  // After the window is gone; the object's last call from the framework.
  virtual void PostNcDestroy();

  CWnd* m_pParent = nullptr;
  int m_nID = 0;

 private:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  Message m_current{};
  std::unique_ptr<vqmfc::WindowPeer> m_peer;
  std::vector<CWnd*> m_children;  // in tab order
  HICON m_icons[2] = {nullptr, nullptr};  // small, big
  std::unique_ptr<CMenu> m_systemMenu;
  bool m_tabStop = false;
};

namespace vqmfc {
// The toolkit tells which window of this thread has the keyboard focus.
void note_focus(HWND handle);
}  // namespace vqmfc

// What DoDataExchange is given.
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Exchanges `value` with the text of control `id`.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Binds `control` to the dialog's control `id` (once; later calls leave it bound).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
