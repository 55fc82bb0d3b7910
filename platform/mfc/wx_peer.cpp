/*
 * Carries out a window's operations on a wxWidgets window, turning text, rectangles and icons into
 * the toolkit's values and back. After forget() the pointer is null: setters then do nothing, and
 * getters answer false, empty text or an empty rectangle. Icons and the minimized state belong to
 * top-level windows, so the methods that deal with them find out by dynamic_cast whether they have
 * one.
 */
#include "platform/mfc/wx_peer.h"

#include "platform/mfc/picture_toolkit.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>

namespace vqmfc {

void ControlPeer::set_text(const std::string& text) {
  if (window_) window_->SetLabel(wx_text(text));
}

std::string ControlPeer::text() const { return window_ ? utf8_text(window_->GetLabel()) : std::string(); }

void ControlPeer::show(int command) {
  if (!window_) return;
  auto* top = dynamic_cast<wxTopLevelWindow*>(window_);
  // Showing a window does not undo its minimized state, so SW_RESTORE does that first.
  if (top && command == SW_RESTORE) top->Iconize(false);
  window_->Show(command != SW_HIDE);
}

bool ControlPeer::visible() const { return window_ && window_->IsShown(); }

void ControlPeer::enable(bool on) {
  if (window_) window_->Enable(on);
}

// IsThisEnabled reads the window's own flag; IsEnabled would also answer false under a disabled
// parent.
bool ControlPeer::enabled() const { return window_ && window_->IsThisEnabled(); }

bool ControlPeer::iconic() const {
  // A dynamic_cast of null gives null, so a forgotten window answers false without a test of its
  // own.
  auto* top = dynamic_cast<wxTopLevelWindow*>(window_);
  return top && top->IsIconized();
}

void ControlPeer::set_icon(HICON icon, bool big) {
  auto* top = dynamic_cast<wxTopLevelWindow*>(window_);
  const Picture* p = picture_of(icon);
  if (!top || !p) return;
  // The toolkit keeps one set of icons; the big one and the small one both join it.
  wxIcon i;
  i.CopyFromBitmap(wxBitmap(p->image));
  wxIconBundle bundle = top->GetIcons();
  // An icon of the same size is replaced and other sizes stay, so the bundle is extended rather
  // than built anew.
  bundle.AddIcon(i);
  top->SetIcons(bundle);
}

CRect ControlPeer::client_rect() const {
  if (!window_) return {};
  wxSize s = window_->GetClientSize();
  return CRect(0, 0, s.x, s.y);
}

CSize ControlPeer::text_extent(const std::string& text) const {
  if (!window_) return {};
  const wxSize s = window_->GetTextExtent(wx_text(text));
  return CSize(s.x, s.y);
}

CPoint ControlPeer::client_origin() const {
  if (!window_) return {};
  wxPoint p = window_->ClientToScreen(wxPoint(0, 0));
  return {p.x, p.y};
}

// rect_of turns position and size into edges: x 10 with width 30 gives left 10, right 40.
CRect ControlPeer::window_rect() const { return window_ ? rect_of(window_->GetScreenRect()) : CRect(); }

void ControlPeer::invalidate() {
  if (window_) window_->Refresh();
}

// Refresh only marks the window for repainting; Update paints what is marked without waiting for
// the event loop.
void ControlPeer::update() {
  if (window_) window_->Update();
}

void ControlPeer::set_focus() {
  if (window_) window_->SetFocus();
}

bool ControlPeer::has_focus() const { return window_ && window_->HasFocus(); }

void ControlPeer::to_foreground() {
  if (!window_) return;
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(window_)) top->Iconize(false);
  window_->Raise();
}

LRESULT ControlPeer::default_handling(CWnd&, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace vqmfc
