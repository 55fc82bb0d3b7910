// notepad.exe on the test's display: it shows a file of Japanese lines and a byte that
// is not UTF-8 in a window titled with the file's name (a screenshot is written), and
// a file it cannot read ends it with exit code 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/other_windows.h"
#include "platform/mfc/testing/gui.h"
#include "platform/win32/library.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

std::string notepad_path() {
  std::string folder = vqwin::main_program_path();
  folder.erase(folder.rfind('/') + 1);
  return folder + "notepad.exe";
}

// The window's area on the screen; empty when it is not viewable.
CRect screen_rect(HWND handle) {
  Display* display = XOpenDisplay(nullptr);
  Window window = static_cast<Window>(reinterpret_cast<uintptr_t>(handle) & ~kOtherWindowTag);
  XWindowAttributes attributes{};
  CRect rect;
  Window child = 0;
  int x = 0, y = 0;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
    rect = CRect(x, y, x + attributes.width, y + attributes.height);
  }
  XCloseDisplay(display);
  return rect;
}

class NotepadTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root_;
};

TEST_F(NotepadTest, ShowsTheFilesTextInAWindowTitledWithItsName) {
  vqwin::testing::write_file(root_.drive_c() + "/swevent.log",
                             "2024-03-02 10:00:00 \xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97"
                             "\xE9\x96\x8B\xE5\xA7\x8B\n"  // バックアップ開始
                             "2024-03-02 10:00:01 \xE7\xB5\x82\xE4\xBA\x86 \xFF end\n");  // 終了, and a stray byte
  vqwin::testing::HostChild viewer(notepad_path(), {"C:\\swevent.log"}, "", "");
  ASSERT_TRUE(viewer.started());
  HWND window = nullptr;
  ASSERT_TRUE(vqmfc::testing::pump_until([&] {
    window = FindWindowA(nullptr, "swevent.log");
    return window && screen_rect(window).Width() > 0;
  }, std::chrono::seconds(30)));
  // Give the text its first paint before the picture is taken.
  std::vector<COLORREF> pixels;
  CRect rect = screen_rect(window);
  EXPECT_TRUE(vqmfc::testing::pump_until([&] {
    pixels = vqmfc::testing::screen_pixels(rect);
    return std::count_if(pixels.begin(), pixels.end(), [](COLORREF c) { return GetRValue(c) < 80; }) > 50;
  })) << "no dark text pixels in the window";
  EXPECT_NE(vqmfc::testing::save_screenshot(rect, "notepad"), "");
}

TEST_F(NotepadTest, AFileItCannotReadEndsItWithExitCodeOne) {
  const std::string err = root_.path() + "/err.txt";
  vqwin::testing::HostChild viewer(notepad_path(), {"C:\\missing.log"}, "", err);
  ASSERT_TRUE(viewer.started());
  EXPECT_EQ(viewer.wait(), 1);
  EXPECT_NE(vqwin::testing::read_file(err).find("missing.log"), std::string::npos);
}

}  // namespace
