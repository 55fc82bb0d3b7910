// The program's modal message boxes (message_box.h) over a toolkit dialog of our own,
// so that keys and the in-process responder answer them the same way.
#include "platform/mfc/message_box.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/mfc/wx_loop.h"
#include "platform/mfc/wx_peer.h"
#include "platform/win32/message_box.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace vqmfc {
namespace {

// The one responder of the process, built on first use; an empty function leaves the answer to the
// user.
std::function<int(const BoxRequest&)>& responder() {
  static std::function<int(const BoxRequest&)> r;
  return r;
}

// An answer must not be 0, because the key and close handlers take 0 as "no answer".
struct Button {
  int answer;
  const char* label;
};

// The low four bits of the style choose the set. The order counts: the default button is picked by
// its position in this list.
std::vector<Button> buttons_of(UINT style) {
  switch (style & 0xF) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      return {{IDOK, "OK"}};
  }
}

// Esc answers Cancel where there is one, OK in a box of OK alone, else nothing.
int escape_answer(const std::vector<Button>& buttons) {
  for (const Button& b : buttons)
    if (b.answer == IDCANCEL) return IDCANCEL;
  // 0 is left for the Yes and No box, which Esc must not close.
  return buttons.size() == 1 ? buttons[0].answer : 0;
}

std::string log_line(const BoxRequest& r) {
  std::string text;
  for (char c : r.text) text += c == '\n' ? std::string("\\n") : std::string(1, c);  // one line per box
  char style[16];
  std::snprintf(style, sizeof style, "0x%08X", r.style);
  return r.title + ": " + text + " (" + style + ")\n";
}

// Buttons, keys and the close request all finish through EndModal, whose argument becomes the
// result of ShowModal in show_box.
class BoxWindow : public wxDialog {
 public:
  BoxWindow(wxWindow* owner, const BoxRequest& r)
      : wxDialog(owner, wxID_ANY, wx_text(r.title), wxDefaultPosition, wxDefaultSize, wxCAPTION),
        buttons_(buttons_of(r.style)) {
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    // The icon sits in bits 4 to 7: style 0x34 gives 0x30, the warning. A style without an icon
    // gets the information picture too.
    wxArtID art = (r.style & 0xF0) == MB_ICONERROR     ? wxART_ERROR
                  : (r.style & 0xF0) == MB_ICONWARNING ? wxART_WARNING
                  : (r.style & 0xF0) == MB_ICONQUESTION ? wxART_QUESTION
                                                       : wxART_INFORMATION;
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmapBundle(art, wxART_MESSAGE_BOX)), 0, wxALL, 10);
    top->Add(new wxStaticText(this, wxID_ANY, wx_text(r.text)), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const Button& b : buttons_) {
      auto* button = new wxButton(this, wxID_ANY, wx_text(b.label));
      // Copied so that the handler, which runs long after this loop, holds no reference to the
      // loop variable.
      int answer = b.answer;
      button->Bind(wxEVT_BUTTON, [this, answer](wxCommandEvent&) { EndModal(answer); });
      row->Add(button, 0, wxALL, 5);
    }
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    all->Add(row, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(all);
    // Bits 8 to 11 hold the default button's position: 0x100 gives 1, which is No in a Yes and No
    // box. A position past the last button falls back to the first.
    size_t index = (r.style & 0xF00) >> 8;
    default_ = buttons_[index < buttons_.size() ? index : 0].answer;
    // The hook sees a key before the focused button does, so Enter gives the default answer
    // whichever button has the focus.
    Bind(wxEVT_CHAR_HOOK, &BoxWindow::on_key, this);
    // Closing counts as Esc. A box of Yes and No has no such answer, so the request is vetoed and
    // the box stays.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (int a = escape_answer(buttons_))
        EndModal(a);
      else if (e.CanVeto())
        e.Veto();
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
      if (e.IsShown()) SetFocus();
      e.Skip();
    });
  }

 private:
  // Y and N count only where the box has that button. Other keys are skipped on to the toolkit, so
  // that Tab, for instance, still moves the focus.
  void on_key(wxKeyEvent& e) {
    int key = e.GetKeyCode();
    int answer = 0;
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) answer = default_;
    if (key == WXK_ESCAPE) answer = escape_answer(buttons_);
    for (const Button& b : buttons_) {
      if ((key == 'Y' || key == 'y') && b.answer == IDYES) answer = IDYES;
      if ((key == 'N' || key == 'n') && b.answer == IDNO) answer = IDNO;
    }
    if (answer)
      EndModal(answer);
    else
      e.Skip();
  }

  std::vector<Button> buttons_;
  int default_ = IDOK;
};

int show_box(CWnd* owner, BoxRequest request) {
  // Logged before the box is shown, so an entry exists while the box still waits for its answer.
  vqwin::append_to_message_box_log(log_line(request));
  // Without an owner, or with one whose peer is no ControlPeer, the box opens with no parent
  // window.
  auto* owner_peer = owner ? dynamic_cast<ControlPeer*>(owner->Peer()) : nullptr;
  BoxWindow box(owner_peer ? owner_peer->window() : nullptr, request);
  box.CentreOnScreen();
  // The posted call may run after this function has returned and `box` is gone. It shares this
  // flag, which outlives both, and checks it before touching the box.
  auto open = std::make_shared<bool>(true);
  if (responder()) {
    // Answered from inside the box's own modal loop, once it runs.
    toolkit_loop().post([&box, open, request] {
      if (*open && box.IsModal()) box.EndModal(responder()(request));
    });
  }
  int answer = box.ShowModal();
  *open = false;
  return answer;
}

}  // namespace

void set_box_responder(std::function<int(const BoxRequest&)> r) { responder() = std::move(r); }

}  // namespace vqmfc

// The help id is ignored, and without an application object the title is empty.
int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  CWinApp* app = AfxGetApp();
  return vqmfc::show_box(nullptr, {app ? app->m_pszAppName : "", text ? text : "", type});
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  // A null title is "Error", as on Windows.
  return vqmfc::show_box(this, {caption ? caption : "Error", text ? text : "", type});
}
