// A program on the layer for black-box runs of its message boxes: it asks a Yes/No
// question (warning icon) owned by no window, prints the answer's number, and ends as
// the dialog program does (InitInstance answers FALSE, exit code 0).
#include <cstdio>

#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"

namespace {

class BoxApp : public CWinApp {
 public:
  BoxApp() : CWinApp("Box Program") {}
  BOOL InitInstance() override {
    int answer = AfxMessageBox("Stashwell is ON. Close this window anyway?", MB_YESNO | MB_ICONWARNING);
    std::printf("%d\n", answer);
    std::fflush(stdout);
    return FALSE;
  }
};

BoxApp the_app;

}  // namespace
