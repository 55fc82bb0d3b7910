// Other programs' windows on the display: a helper program (testing/window_demo.cpp)
// shows "Demo 例" with a pop-up; this process finds it by title, raises it, gives it
// the focus, hides and restores it.
#include "platform/mfc/other_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/testing/gui.h"
#include "platform/win32/library.h"
#include "platform/win32/testing/child_process.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window xid(HWND handle) { return static_cast<Window>(reinterpret_cast<uintptr_t>(handle) & ~kOtherWindowTag); }

// The topmost shown child of the root: the toolkit may still be making hidden windows
// of its own, and a new window starts at the top.
Window topmost() {
  Display* display = XOpenDisplay(nullptr);
  Window root = 0, parent = 0, top = 0;
  Window* list = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) && list) {
    for (unsigned i = count; i > 0 && !top; --i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, list[i - 1], &attributes) && attributes.map_state == IsViewable) {
        top = list[i - 1];
      }
    }
    XFree(list);
  }
  XCloseDisplay(display);
  return top;
}

Window focused() {
  Display* display = XOpenDisplay(nullptr);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  XCloseDisplay(display);
  return focus;
}

bool viewable(HWND handle) {
  Display* display = XOpenDisplay(nullptr);
  XWindowAttributes attributes{};
  bool shown = XGetWindowAttributes(display, xid(handle), &attributes) && attributes.map_state == IsViewable;
  XCloseDisplay(display);
  return shown;
}

// Marks the window minimised as a window manager does (none runs on the test display).
void set_iconic_state(HWND handle) {
  Display* display = XOpenDisplay(nullptr);
  Atom state = XInternAtom(display, "WM_STATE", False);
  long value[2] = {IconicState, 0};
  XChangeProperty(display, xid(handle), state, state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(value), 2);
  XCloseDisplay(display);
}

class OtherWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = vqwin::main_program_path();
    folder.erase(folder.rfind('/') + 1);
    demo_ = std::make_unique<vqwin::testing::HostChild>(folder + "mfc_window_demo", std::vector<std::string>{}, "", "");
    ASSERT_TRUE(demo_->started());
    ASSERT_TRUE(vqmfc::testing::pump_until([&] {
      main_ = FindWindowA(nullptr, "demo \xE4\xBE\x8B");
      popup_ = FindWindowA(nullptr, "Demo pop-up");
      return main_ && popup_ && viewable(main_) && viewable(popup_);
    }, std::chrono::seconds(30)));
  }

  std::unique_ptr<vqwin::testing::HostChild> demo_;  // killed and reaped when the test ends
  HWND main_ = nullptr;
  HWND popup_ = nullptr;
};

TEST_F(OtherWindowsTest, TitlesMatchWholeWithAsciiCaseIgnored) {
  EXPECT_EQ(FindWindowA(nullptr, "DEMO \xE4\xBE\x8B"), main_);
  const char* none[] = {"Demo", "Demo \xE4\xBE\x8B ", "No such window", ""};
  for (const char* title : none) EXPECT_EQ(FindWindowA(nullptr, title), nullptr) << title;
  EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowA("wxWindowNR", "Demo \xE4\xBE\x8B"), nullptr) << "no class is matched";
}

TEST_F(OtherWindowsTest, TheLastActivePopupIsTheDialogItOpened) {
  EXPECT_EQ(GetLastActivePopup(main_), popup_);
  EXPECT_EQ(GetLastActivePopup(popup_), popup_) << "nothing is transient for the pop-up: itself";
  ASSERT_FALSE(ShowWindow(popup_, SW_HIDE) == FALSE) << "it was visible";
  EXPECT_TRUE(vqmfc::testing::pump_until([&] { return !viewable(popup_); }));
  EXPECT_EQ(GetLastActivePopup(main_), main_) << "a hidden pop-up does not count";
}

TEST_F(OtherWindowsTest, ItIsRaisedAndGetsTheFocus) {
  ASSERT_TRUE(BringWindowToTop(popup_));
  EXPECT_EQ(topmost(), xid(popup_));
  ASSERT_TRUE(BringWindowToTop(main_));
  EXPECT_EQ(topmost(), xid(main_));
  ASSERT_TRUE(BringWindowToTop(GetLastActivePopup(main_)));
  ASSERT_TRUE(SetForegroundWindow(main_));
  EXPECT_EQ(topmost(), xid(main_));
  EXPECT_EQ(focused(), xid(main_));
}

TEST_F(OtherWindowsTest, AHiddenWindowIsRestored) {
  EXPECT_FALSE(IsIconic(main_));
  set_iconic_state(main_);
  EXPECT_TRUE(IsIconic(main_));
  EXPECT_TRUE(ShowWindow(main_, SW_HIDE));
  EXPECT_TRUE(vqmfc::testing::pump_until([&] { return !viewable(main_); }));
  EXPECT_FALSE(ShowWindow(main_, SW_RESTORE)) << "it was hidden";
  EXPECT_TRUE(vqmfc::testing::pump_until([&] { return viewable(main_); }));
}

TEST_F(OtherWindowsTest, HandlesOfNoOtherWindowAnswerFailure) {
  HWND own = reinterpret_cast<HWND>(uintptr_t{5});  // a handle of this program's window table
  HWND gone = reinterpret_cast<HWND>(kOtherWindowTag | 0x1fffffff);
  for (HWND handle : {own, gone}) {
    EXPECT_FALSE(IsIconic(handle));
    EXPECT_FALSE(ShowWindow(handle, SW_RESTORE));
    EXPECT_FALSE(BringWindowToTop(handle));
    EXPECT_FALSE(SetForegroundWindow(handle));
    EXPECT_EQ(GetLastActivePopup(handle), nullptr);
  }
}

}  // namespace
