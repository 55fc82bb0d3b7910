// The toolkit window of a CDialog and the building of a dialog from its template: the
// window at the template's client size and font, each control at its rectangle with
// its text and state, and the dialog's keys and close request turned into messages.
// On the toolkit's thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/resource_module_abi.h"
#include "platform/mfc/wx_peer.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>

class CDialog;
class CWnd;

namespace vqmfc {

class DialogWindow : public wxDialog {
 public:
  DialogWindow(wxWindow* owner, const VqResDialog& form);
  ~DialogWindow() override;
  void set_handle(HWND handle) { handle_ = handle; }
  // The labels of the system menu while it is open as a pop-up; empty otherwise.
  const std::vector<std::string>& open_menu() const { return open_menu_; }
  // Runs the dialog modally as Windows does: its owner disabled, the dialog shown and
  // a nested loop until end_modal_loop. Windows made meanwhile (a modeless dialog the
  // modal one opens) take input, which the toolkit's own modal grab would deny them.
  void run_modal_loop();
  void end_modal_loop();

 private:
  void on_key(wxKeyEvent& e);
  // The system menu as a pop-up at `at` (client coordinates).
  void show_system_menu(const wxPoint& at);
  void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  static constexpr int kFirstMenuId = 100;
  HWND handle_ = nullptr;
  wxGUIEventLoop* loop_ = nullptr;  // while run_modal_loop runs
  std::vector<std::string> open_menu_;
  std::vector<UINT> menu_ids_;  // the system command of each string item of the pop-up
};

// Owns its dialog window: the window goes with the peer.
class DialogPeer : public ControlPeer {
 public:
  explicit DialogPeer(DialogWindow* window) : ControlPeer(window) {}
  ~DialogPeer() override;
  DialogWindow* dialog() const { return static_cast<DialogWindow*>(window_); }
  LRESULT default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Makes the dialog's window and controls from its template; the wrappers of the
// controls go to `wrappers`.
void build_dialog(CDialog& dialog, const VqResDialog& form, CWnd* owner, std::vector<std::unique_ptr<CWnd>>& wrappers);

}  // namespace vqmfc
