// Helper program of the display tests of other programs' windows: a window titled
// "Demo 例" and a pop-up dialog it opened ("Demo pop-up"), shown until it is killed.
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/wx.h>

namespace {

class DemoApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Demo \xE4\xBE\x8B"), wxPoint(40, 40),
                              wxSize(360, 240));
    frame->Show();
    auto* popup = new wxDialog(frame, wxID_ANY, "Demo pop-up", wxPoint(120, 120), wxSize(200, 120));
    popup->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(DemoApp);

int main(int argc, char** argv) {
  setenv("GDK_BACKEND", "x11", 1);
  return wxEntry(argc, argv);
}
