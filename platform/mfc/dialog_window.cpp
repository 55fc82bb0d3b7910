/*
 * Implements the toolkit side of a dialog: its window, keys, system menu, modal loop and template
 * controls. Toolkit events become Windows messages for the CWnd found through handle_, and with no
 * CWnd left nothing is sent. build_dialog() makes the window, ties it to the CDialog by handle and
 * peer, then adds the controls. Either side may go first: the destructors of the window and of its
 * peer each cut the link before they destroy the other side.
 */
#include "platform/mfc/dialog_window.h"

#include "platform/mfc/animation_window.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/keyboard.h"
#include "platform/mfc/owner_draw_button_window.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/wx_loop.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

namespace vqmfc {

DialogWindow::DialogWindow(wxWindow* owner, const VqResDialog& form)
    : wxDialog(owner, wxID_ANY, wx_text(form.title ? form.title : ""), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetClientSize(form.width, form.height);
  if (form.font_face && *form.font_face && form.font_points > 0)
    SetFont(wxFont(wxFontInfo(form.font_points).FaceName(wx_text(form.font_face))));
  Bind(wxEVT_CHAR_HOOK, &DialogWindow::on_key, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // The close request is a system command, as on Windows; the program decides.
    if (e.CanVeto()) e.Veto();
    // default_handling() turns this into WM_CLOSE, which CDialog turns into IDCANCEL, so closing
    // ends in OnCancel().
    send(WM_SYSCOMMAND, SC_CLOSE);
  });
  Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { show_system_menu(e.GetPosition()); });
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    // The toolkit's item ids are the items' places; system command ids are above its range.
    size_t place = static_cast<size_t>(e.GetId() - kFirstMenuId);
    if (place < menu_ids_.size()) send(WM_SYSCOMMAND, menu_ids_[place]);
  });
  // A paint handler has to create a wxPaintDC even when it draws nothing, or the area stays
  // invalid and paint events keep coming; hence the one made when no CWnd is left.
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    if (CWnd* wnd = window_from_handle(handle_))
      dispatch(*wnd, WM_PAINT, 0, 0);
    else
      wxPaintDC dc(this);
  });
}

DialogWindow::~DialogWindow() {
  if (loop_) loop_->ScheduleExit();
  // Gone by the toolkit's doing (its owner went): the CDialog learns it here.
  if (CWnd* wnd = window_from_handle(handle_)) {
    // The peer lets go first: a DialogPeer still holding this window would call Destroy() on it
    // again.
    if (auto* peer = dynamic_cast<ControlPeer*>(wnd->Peer())) peer->forget();
    wnd->DestroyWindow();
  }
}

void DialogWindow::run_modal_loop() {
  // Handlers run inside the loop and may destroy the owner or this dialog, so both are watched
  // through weak references.
  wxWeakRef<wxWindow> owner(GetParent());
  // True only if this call did the disabling; an owner that was disabled before stays so
  // afterwards.
  const bool disabled = owner && owner->IsEnabled() && owner->Disable();
  wxWeakRef<DialogWindow> self(this);
  Show();
  wxGUIEventLoop loop;
  loop_ = &loop;
  loop.Run();
  // The owner first, so that activation goes back to it as the dialog hides.
  if (disabled && owner) owner->Enable();
  // If the dialog was destroyed during the loop, no member may be touched, not even loop_.
  if (!self) return;
  loop_ = nullptr;
  Hide();
}

void DialogWindow::end_modal_loop() {
  if (loop_) loop_->ScheduleExit();
}

void DialogWindow::send(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd* wnd = window_from_handle(handle_)) dispatch(*wnd, message, wParam, lParam);
}

void DialogWindow::on_key(wxKeyEvent& e) {
  auto* dialog = dynamic_cast<CDialog*>(window_from_handle(handle_));
  // Ctrl combinations are left to the toolkit. Keys handled below return without Skip(), so the
  // toolkit does not act on them a second time.
  if (!dialog || e.ControlDown()) {
    e.Skip();
    return;
  }
  switch (e.GetKeyCode()) {
    case WXK_ESCAPE:
      send(WM_COMMAND, IDCANCEL);
      return;
    case WXK_F1:
      send(WM_COMMAND, ID_HELP);
      return;
    case WXK_TAB:
      if (!e.AltDown()) {
        CWnd* focus = CWnd::GetFocus();
        if (focus && (focus->SendMessage(WM_GETDLGCODE) & DLGC_WANTTAB)) {
          // The control's own, as its key-down message (Shift as GetKeyState tells).
          KeyMessageScope modifiers(e.ShiftDown(), e.ControlDown(), e.AltDown());
          focus->SendMessage(WM_KEYDOWN, VK_TAB, 1);
          return;
        }
        if (CWnd* next = dialog->GetNextDlgTabItem(focus, e.ShiftDown())) next->SetFocus();
        return;
      }
      break;
    case WXK_SPACE:
      if (e.AltDown()) {
        show_system_menu(wxPoint(0, 0));
        return;
      }
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
      // Enter is used up even without a usable default button, so it does not press whichever
      // button has the focus.
      CWnd* button = dialog->DefaultButtonId() ? dialog->GetDlgItem(dialog->DefaultButtonId()) : nullptr;
      if (button && button->IsWindowVisible() && button->IsWindowEnabled())
        send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(dialog->DefaultButtonId()), BN_CLICKED),
             reinterpret_cast<LPARAM>(button->m_hWnd));
      return;
    }
    default:
      break;
  }
  e.Skip();
}

void DialogWindow::show_system_menu(const wxPoint& at) {
  CWnd* wnd = window_from_handle(handle_);
  if (!wnd) return;
  wxMenu menu;
  std::vector<std::string> labels;
  menu_ids_.clear();
  for (const CMenu::Item& item : wnd->GetSystemMenu(FALSE)->Items()) {
    if (item.flags & MF_SEPARATOR) {
      menu.AppendSeparator();
      labels.push_back("-");
    } else {
      // Separators take no place: an item, a separator and an item get kFirstMenuId and
      // kFirstMenuId + 1, matching places 0 and 1 of menu_ids_.
      menu.Append(kFirstMenuId + static_cast<int>(menu_ids_.size()), wx_text(item.text));
      menu_ids_.push_back(item.id);
      labels.push_back(item.text);
    }
  }
  // PopupMenu() returns once the menu is closed, so open_menu_ holds the labels just while it is
  // up.
  open_menu_ = labels;
  PopupMenu(&menu, at);
  open_menu_.clear();
}

DialogPeer::~DialogPeer() {
  if (!window_) return;
  DialogWindow* w = dialog();
  forget();
  // The window is destroyed later; with its handle cleared, its destructor finds no CWnd to
  // destroy again.
  w->set_handle(nullptr);
  // Deferred by the toolkit, so that a dialog may end from inside its own handlers.
  w->Destroy();
}

LRESULT DialogPeer::default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_PAINT:
      if (window_) wxPaintDC dc(window_);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are masked off before comparing: 0xF063 counts as 0xF060, SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) wnd.SendMessage(WM_CLOSE);
      return 0;
    default:
      return 0;
  }
}

namespace {

// The toolkit parent owns `window`; the peer and wrapper are owned here until build_dialog() hands
// them on.
struct Made {
  wxWindow* window;
  std::unique_ptr<ControlPeer> peer;
  std::unique_ptr<CWnd> wrapper;
};

Made make_control(DialogWindow* parent, const VqResControl& c, HWND dialog) {
  wxPoint at(c.x, c.y);
  wxSize size(c.width, c.height);
  wxString text = wx_text(c.text ? c.text : "");
  switch (c.kind) {
    case VQRES_PUSHBUTTON:
      if (c.flags & VQRES_OWNERDRAW) {
        auto* b = new OwnerDrawButtonWindow(parent, text, at, size);
        return {b, std::make_unique<OwnerDrawPeer>(b), std::make_unique<CButton>()};
      } else {
        auto* b = new wxButton(parent, wxID_ANY, text, at, size);
        WORD id = static_cast<WORD>(c.id);
        // Captures the dialog's handle and not a pointer to it, so the click is addressed by
        // lookup.
        b->Bind(wxEVT_BUTTON, [dialog, id](wxCommandEvent&) {
          send_message(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        });
        return {b, std::make_unique<ControlPeer>(b), std::make_unique<CButton>()};
      }
    case VQRES_STATIC: {
      // Without wxST_NO_AUTORESIZE a new text would resize the control away from the template's
      // rectangle.
      auto* s = new wxStaticText(parent, wxID_ANY, text, at, size, wxST_NO_AUTORESIZE);
      return {s, std::make_unique<ControlPeer>(s), std::make_unique<CStatic>()};
    }
    case VQRES_ANIMATION: {
      auto* a = new AnimationWindow(parent, at, size);
      return {a, std::make_unique<AnimationPeer>(a), std::make_unique<CAnimateCtrl>()};
    }
    default: {
      auto* w = new wxWindow(parent, wxID_ANY, at, size);
      return {w, std::make_unique<ControlPeer>(w), std::make_unique<CWnd>()};
    }
  }
}

}  // namespace

void build_dialog(CDialog& dialog, const VqResDialog& form, CWnd* owner, std::vector<std::unique_ptr<CWnd>>& wrappers) {
  auto* owner_peer = owner ? dynamic_cast<ControlPeer*>(owner->Peer()) : nullptr;
  auto* window = new DialogWindow(owner_peer ? owner_peer->window() : nullptr, form);
  // Gives the dialog its m_hWnd, which the window and the button handlers made below store, so it
  // must come first.
  attach_window(dialog, toolkit_loop());
  window->set_handle(dialog.m_hWnd);
  dialog.AttachPeer(std::make_unique<DialogPeer>(window), owner, 0, false);
  for (const VqResControl& c : std::span(form.controls, form.control_count)) {
    Made made = make_control(window, c, dialog.m_hWnd);
    if (c.flags & VQRES_HIDDEN) made.window->Hide();
    if (c.flags & VQRES_DISABLED) made.window->Disable();
    HWND handle = attach_window(*made.wrapper, toolkit_loop());
    if (auto* b = dynamic_cast<OwnerDrawButtonWindow*>(made.window)) b->set_handle(handle);
    // Skip() lets the toolkit go on with its own focus handling.
    made.window->Bind(wxEVT_SET_FOCUS, [handle](wxFocusEvent& e) {
      note_focus(handle);
      e.Skip();
    });
    made.wrapper->AttachPeer(std::move(made.peer), &dialog, c.id, (c.flags & VQRES_TABSTOP) != 0);
    dialog.AddChild(made.wrapper.get());
    // The dialog's child list keeps the plain pointer; moving the unique_ptr does not move the
    // object, so that pointer stays good while `wrappers` owns it.
    wrappers.push_back(std::move(made.wrapper));
  }
}

}  // namespace vqmfc
