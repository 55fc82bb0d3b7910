/*
 * Turns toolkit events into window messages and gives those messages their default effect. An
 * event goes through send to the CWnd that owns the handle; default_handling, reached through
 * OwnerDrawPeer, then keeps pressed_ and inside_, from which paint derives the selected look. A
 * release over the button ends in WM_COMMAND to the parent.
 */
#include "platform/mfc/owner_draw_button_window.h"

#include "platform/mfc/controls.h"
#include "platform/mfc/drawing_toolkit.h"
#include "platform/mfc/keyboard.h"
#include "platform/mfc/window_table.h"

#include <wx/dcclient.h>

namespace vqmfc {
namespace {

// Key messages' lParam: repeat count 1; with Alt held, the context bit.
constexpr LPARAM kAltKeyDown = 0x20000001;
// Bits 30 and 31 join the context bit: the key was down before, and is now being released.
constexpr LPARAM kAltKeyUp = static_cast<LPARAM>(0xE0000001u);

// Under capture the pointer can be left of or above the button, so coordinates may be negative: -1
// packs as 0xFFFF.
LPARAM point_param(const wxPoint& p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

}  // namespace

OwnerDrawButtonWindow::OwnerDrawButtonWindow(wxWindow* parent, const wxString& label, const wxPoint& at,
                                             const wxSize& size)
    : wxWindow(parent, wxID_ANY, at, size, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
  SetLabel(label);
  // Without this style the toolkit may erase the background before paint, which flickers.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { mouse(e, WM_MOUSEMOVE); });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { mouse(e, WM_LBUTTONDOWN); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { mouse(e, WM_LBUTTONUP); });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { mouse(e, WM_LBUTTONDBLCLK); });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    // One request buys one notice; the program must ask again after each leave.
    if (!leave_requested_) return;
    leave_requested_ = false;
    send(WM_MOUSELEAVE, 0, 0);
  });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { key(e, WM_SYSKEYDOWN); });
  Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) { key(e, WM_SYSKEYUP); });
  // The toolkit demands this handler of a window that captures the mouse. The press ends without a
  // click.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    pressed_ = false;
    Refresh();
  });
}

void OwnerDrawButtonWindow::send(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd* wnd = window_from_handle(handle_)) dispatch(*wnd, message, wParam, lParam);
}

void OwnerDrawButtonWindow::mouse(wxMouseEvent& e, UINT message) {
  WPARAM flags = e.LeftIsDown() ? MK_LBUTTON : 0;
  send(message, flags, point_param(e.GetPosition()));
}

void OwnerDrawButtonWindow::key(wxKeyEvent& e, UINT message) {
  if (e.GetKeyCode() != WXK_ALT) {
    e.Skip();
    return;
  }
  send(message, VK_MENU, message == WM_SYSKEYDOWN ? kAltKeyDown : kAltKeyUp);
}

LRESULT OwnerDrawButtonWindow::default_handling(UINT message, WPARAM, LPARAM lParam) {
  CPoint p = thunks::point_of(lParam);
  // Right and bottom edges are outside: at width 110, x = 109 is over and x = 110 is not.
  bool over = p.x >= 0 && p.y >= 0 && p.x < GetClientSize().x && p.y < GetClientSize().y;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capturing again while holding the capture is an error in the toolkit.
      if (!HasCapture()) CaptureMouse();
      pressed_ = true;
      inside_ = true;
      SetFocus();
      Refresh();
      break;
    case WM_MOUSEMOVE:
      if (pressed_ && over != inside_) {
        inside_ = over;
        Refresh();
      }
      break;
    case WM_LBUTTONUP: {
      // A release whose press began elsewhere, or whose capture was lost, clicks nothing.
      if (!pressed_) break;
      bool click = over;
      pressed_ = false;
      if (HasCapture()) ReleaseMouse();
      Refresh();
      if (click) {
        // The parent is told last, when the button already counts as released, so a repaint from
        // its handler shows it unselected.
        CWnd* button = window_from_handle(handle_);
        CWnd* parent = button ? button->GetParent() : nullptr;
        if (parent)
          parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button->GetDlgCtrlID()), BN_CLICKED),
                              reinterpret_cast<LPARAM>(handle_));
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void OwnerDrawButtonWindow::paint() {
  auto target = std::make_unique<DrawTarget>();
  // Made even if no button is found: a paint event needs its wxPaintDC, or the area stays invalid
  // and is painted again.
  target->own(std::make_unique<wxPaintDC>(this));
  auto* button = dynamic_cast<CButton*>(window_from_handle(handle_));
  if (!button) return;
  CDC dc;
  dc.Attach(std::move(target));
  wxSize size = GetClientSize();
  DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(button->GetDlgCtrlID()),
                      (selected() ? ODS_SELECTED : 0u) | (HasFocus() ? ODS_FOCUS : 0u),
                      handle_, dc.GetSafeHdc(), RECT{0, 0, size.x, size.y}};
  // Keeps a std::exception from the program's drawing from unwinding into the toolkit's event
  // loop.
  try {
    button->DrawItem(&item);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqmfc: DrawItem threw: %s\n", e.what());
  }
}

}  // namespace vqmfc

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || !(track->dwFlags & TME_LEAVE)) return FALSE;
  CWnd* wnd = vqmfc::window_from_handle(track->hwndTrack);
  auto* peer = wnd ? dynamic_cast<vqmfc::OwnerDrawPeer*>(wnd->Peer()) : nullptr;
  // Only owner-drawn buttons can give the notice; button() is null once the peer has no window.
  if (!peer || !peer->button()) return FALSE;
  peer->button()->request_leave_notice();
  return TRUE;
}
