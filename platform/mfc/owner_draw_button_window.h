// The toolkit control behind an owner-drawn button: it turns the toolkit's mouse, key
// and paint events into the button's messages and DrawItem, and gives those messages
// Windows' default handling (a press captures the mouse and shows the button selected,
// a release inside clicks, a double-click is a press). On the toolkit's thread only.
#pragma once

#include "platform/mfc/wx_peer.h"

#include <wx/window.h>

namespace vqmfc {

class OwnerDrawButtonWindow : public wxWindow {
 public:
  OwnerDrawButtonWindow(wxWindow* parent, const wxString& label, const wxPoint& at, const wxSize& size);
  void set_handle(HWND handle) { handle_ = handle; }
  // TrackMouseEvent: the next leave sends one WM_MOUSELEAVE.
  void request_leave_notice() { leave_requested_ = true; }
  bool selected() const { return pressed_ && inside_; }
  LRESULT default_handling(UINT message, WPARAM wParam, LPARAM lParam);
  bool AcceptsFocus() const override { return true; }

 private:
  void send(UINT message, WPARAM wParam, LPARAM lParam);
  void mouse(wxMouseEvent& e, UINT message);
  void key(wxKeyEvent& e, UINT message);
  void paint();

  HWND handle_ = nullptr;
  bool leave_requested_ = false;
  bool pressed_ = false;  // a press captured the mouse
  bool inside_ = false;   // the pointer is over the button while pressed
};

class OwnerDrawPeer : public ControlPeer {
 public:
  explicit OwnerDrawPeer(OwnerDrawButtonWindow* window) : ControlPeer(window), button_(window) {}
  OwnerDrawButtonWindow* button() const { return window_ ? button_ : nullptr; }
  LRESULT default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    return button() ? button_->default_handling(message, wParam, lParam) : 0;
  }

 private:
  OwnerDrawButtonWindow* button_;
};

}  // namespace vqmfc
