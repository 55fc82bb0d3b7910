// notepad.exe: the text viewer that the log viewer starts. It takes one Windows path,
// maps it as the stand-in maps paths, and shows the file's text read-only in a window
// titled with the file's name. A file it cannot read ends it with exit code 1 and a
// line on standard error; wrong arguments with exit code 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "platform/notepad/viewer_text.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

namespace {

std::optional<std::string> read_whole(const std::string& windows_path) {
  std::string host;
  if (!vqwin::host_path(vqwin::to_utf16(windows_path), host)) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string file_name_of(const std::string& windows_path) {
  size_t last = windows_path.find_last_of("\\/");
  return last == std::string::npos ? windows_path : windows_path.substr(last + 1);
}

class ViewerApp : public wxApp {
 public:
  ViewerApp(std::string title, std::string text) : title_(std::move(title)), text_(std::move(text)) {}

  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title_.c_str()), wxDefaultPosition,
                              wxSize(640, 480));
    new wxTextCtrl(frame, wxID_ANY, wxString::FromUTF8(text_.c_str()), wxDefaultPosition, wxDefaultSize,
                   wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    frame->Show();
    return true;
  }

 private:
  std::string title_;
  std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notepad.exe <file>\n");
    return 2;
  }
  std::optional<std::string> bytes = read_whole(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "notepad.exe: cannot read %s\n", argv[1]);
    return 1;
  }
  setenv("GDK_BACKEND", "x11", 1);
  wxApp::SetInstance(new ViewerApp(file_name_of(argv[1]), notepad::viewer_text(*bytes)));
  return wxEntry(argc, argv);
}
