/*
 * Implements CWnd as a front for a WindowPeer: text, visibility, geometry and focus go through
 * m_peer, and without one the calls do nothing or answer empty values. Incoming messages enter at
 * WindowProc, which searches the message maps and falls back to the peer's default handling.
 * Sending and posting go through the window table by handle. The DDX functions at the end move
 * text between controls and variables, and bind a program's control object to an existing window.
 */
#include "platform/mfc/wnd.h"

#include <algorithm>

#include "platform/mfc/window_table.h"

namespace {
// One value per thread, so GetFocus answers for the calling thread. It is a handle and not a
// pointer, so a window destroyed since then is looked up as null.
thread_local HWND focused = nullptr;
}  // namespace

void vqmfc::note_focus(HWND handle) { focused = handle; }

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // A window whose object goes first takes its handle with it, so no message reaches
  // a destroyed object.
  vqmfc::detach_window(*this);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The entry with message 0 ends the table, and the null base in the map ends the chain that
  // OnWndMsg walks.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return vqmfc::send_message(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return vqmfc::post_message(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A handler may send its own window another message. Putting the outer one back lets Default()
  // still act on the right message afterwards.
  Message outer = m_current;
  m_current = {message, wParam, lParam};
  // A destructor does this so that it also happens when a handler throws; the object must
  // therefore still exist when its handler ends.
  struct Restore {
    CWnd* w;
    Message m;
    ~Restore() { w->m_current = m; }
  } restore{this, outer};
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Goes from the object's own class towards CWnd, so a derived class's entry wins over a base
  // class's.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
      if (e->nMessage != message) continue;
      // The low word of wParam is the control's id and the high word its notification; only clicks
      // match, so an entry for id 5 ignores other notifications of control 5.
      if (message == WM_COMMAND && (e->nID != LOWORD(wParam) || HIWORD(wParam) != BN_CLICKED)) continue;
      *result = e->pfn(*this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_peer ? m_peer->default_handling(*this, message, wParam, lParam) : 0;
}

// Uses the message as it arrived, not the arguments of the handler, which is why the handlers
// below can ignore theirs.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

void CWnd::OnPaint() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnIconEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }

void CWnd::SetWindowText(LPCTSTR text) {
  if (m_peer) m_peer->set_text(text ? text : "");
}

CSize CWnd::GetTextExtent(const CString& text) const { return m_peer ? m_peer->text_extent(text.str()) : CSize(); }

void CWnd::GetWindowText(CString& text) const { text = m_peer ? CString(m_peer->text()) : CString(); }

BOOL CWnd::ShowWindow(int command) {
  // Read before the change, since the answer is the earlier state.
  BOOL was = IsWindowVisible();
  if (m_peer) m_peer->show(command);
  return was;
}

BOOL CWnd::IsWindowVisible() const { return m_peer && m_peer->visible(); }

BOOL CWnd::EnableWindow(BOOL enable) {
  // A window without a peer counts as disabled, so this answers TRUE for it.
  BOOL was_disabled = !IsWindowEnabled();
  if (m_peer) m_peer->enable(enable);
  return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_peer && m_peer->enabled(); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  HICON old = m_icons[big ? 1 : 0];
  // Kept here even without a peer, so that the next call can answer it as the old icon.
  m_icons[big ? 1 : 0] = icon;
  if (m_peer) m_peer->set_icon(icon, big);
  return old;
}

BOOL CWnd::IsIconic() const { return m_peer && m_peer->iconic(); }

void CWnd::GetClientRect(LPRECT rect) const { *rect = m_peer ? m_peer->client_rect() : CRect(); }

void CWnd::GetWindowRect(LPRECT rect) const { *rect = m_peer ? m_peer->window_rect() : CRect(); }

void CWnd::ScreenToClient(LPRECT rect) const {
  // With the client area at (100, 50), a screen left of 130 becomes 30; ClientToScreen adds the
  // same origin back.
  CPoint origin = m_peer ? m_peer->client_origin() : CPoint();
  static_cast<CRect*>(rect)->OffsetRect(-origin.x, -origin.y);
}

void CWnd::ClientToScreen(LPRECT rect) const {
  CPoint origin = m_peer ? m_peer->client_origin() : CPoint();
  static_cast<CRect*>(rect)->OffsetRect(origin.x, origin.y);
}

void CWnd::Invalidate(BOOL) {
  if (m_peer) m_peer->invalidate();
}

void CWnd::UpdateWindow() {
  if (m_peer) m_peer->update();
}

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (m_peer) m_peer->set_focus();
  return old;
}

CWnd* CWnd::GetFocus() { return vqmfc::window_from_handle(focused); }

BOOL CWnd::SetForegroundWindow() {
  if (!m_peer) return FALSE;
  m_peer->to_foreground();
  return TRUE;
}

void CWnd::BringWindowToTop() {
  if (m_peer) m_peer->to_foreground();
}

CWnd* CWnd::GetDlgItem(int id) const {
  auto it = std::find_if(m_children.begin(), m_children.end(), [id](CWnd* c) { return c->m_nID == id; });
  return it == m_children.end() ? nullptr : *it;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  size_t n = m_children.size();
  if (n == 0) return nullptr;
  auto at = std::find(m_children.begin(), m_children.end(), control);
  // A control not in the list starts the search so that its first step lands on an end: with four
  // children, forward from 3 to 0, backward from 0 to 3.
  size_t start = at == m_children.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(at - m_children.begin());
  for (size_t step = 1; step <= n; ++step) {
    // Adding n - step instead of subtracting step keeps the unsigned index from wrapping: with n =
    // 4, one step back from 1 is (1 + 3) % 4 = 0. The last step returns to the start, so a control
    // that is the only candidate is its own answer.
    CWnd* c = m_children[(start + (previous ? n - step : step)) % n];
    if (c->m_tabStop && c->IsWindowVisible() && c->IsWindowEnabled()) return c;
  }
  return nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Walks a copy, so a change to m_children during a child's destruction cannot upset the loop.
  for (CWnd* child : std::vector<CWnd*>(m_children)) child->DestroyWindow();
  m_children.clear();
  // Detached before the peer goes, so that messages no longer reach the object and waiting senders
  // get their 0. PostNcDestroy comes last, and no member is touched after it, so an override may
  // delete the object.
  vqmfc::detach_window(*this);
  m_peer.reset();
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  // The menu is made on first request and then kept with the program's changes. Reverting replaces
  // it, which invalidates pointers answered earlier, and answers null.
  if (revert || !m_systemMenu) {
    m_systemMenu = std::make_unique<CMenu>();
    m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
  }
  return revert ? nullptr : m_systemMenu.get();
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::AttachPeer(std::unique_ptr<vqmfc::WindowPeer> peer, CWnd* parent, int id, bool tabStop) {
  m_peer = std::move(peer);
  m_pParent = parent;
  m_nID = id;
  m_tabStop = tabStop;
}

std::unique_ptr<vqmfc::WindowPeer> CWnd::DetachPeer() { return std::move(m_peer); }

void CWnd::AddChild(CWnd* child) { m_children.push_back(child); }

void CWnd::ReplaceChild(CWnd* old_child, CWnd* new_child) {
  // The new child takes the old one's position, which keeps the tab order.
  std::replace(m_children.begin(), m_children.end(), old_child, new_child);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* control = dx->m_pDlgWnd->GetDlgItem(id);
  if (!control) return;
  // TRUE copies from the control to the variable, FALSE the other way.
  if (dx->m_bSaveAndValidate)
    control->GetWindowText(value);
  else
    control->SetWindowText(value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Already bound, so repeated UpdateData calls bind the control only once.
  if (control.m_hWnd) return;
  CWnd* dialog = dx->m_pDlgWnd;
  CWnd* placeholder = dialog->GetDlgItem(id);
  if (!placeholder || !placeholder->m_hWnd) return;
  HWND handle = placeholder->m_hWnd;
  control.AttachPeer(placeholder->DetachPeer(), dialog, id, placeholder->IsTabStop());
  // Cleared so that destroying the placeholder later does not detach the handle, which now belongs
  // to control.
  placeholder->m_hWnd = nullptr;
  vqmfc::rebind_window(handle, control);
  dialog->ReplaceChild(placeholder, &control);
}
