// What the layer's display tests use: the toolkit on a display of the test binary's
// own (GuiEnvironment, in each such binary's sources), pumping the toolkit's events
// until something holds, inspection of controls and animations, the bitmap selected
// into a memory context, and the pixels of a window with their PNG under the build
// tree's screenshots/.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/afx_types.h"

class CDC;
class CWnd;

namespace vqmfc::testing {

// Runs the toolkit's events (in the running loop, or one of its own) until `done`
// holds, at most `timeout`; answers whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs the toolkit's events for `span`, for what must not happen.
void pump_for(std::chrono::milliseconds span);
// Runs `task` from the toolkit's loop, such as the modal loop of a dialog that DoModal
// is about to run.
void run_soon(std::function<void()> task);

struct ControlView {
  std::string text;
  bool shown;    // itself, not its parents
  bool enabled;
  bool focused;
  CRect rect;    // in the dialog's client coordinates
};
ControlView inspect(const CWnd& dialog, int id);
// The extent of a control's text in its font, its lines as "\n" breaks them.
CSize text_extent(const CWnd& dialog, int id);
bool animation_playing(const CWnd& dialog, int id);
// The frame the animation shows now.
unsigned animation_frame(const CWnd& dialog, int id);
UINT selected_bitmap_id(const CDC& dc);

// The window's client area on the screen.
CRect client_on_screen(const CWnd& wnd);
// Pixels of a screen rectangle (cut to the screen), row by row, read from the
// display's root window.
std::vector<COLORREF> screen_pixels(const CRect& rect);
// Writes the screen rectangle as <build>/screenshots/<name>.png; answers the path, ""
// when it lies partly off the screen's right or bottom edge.
std::string save_screenshot(const CRect& rect, const std::string& name);

// Input through the display, as a user gives it.
void move_mouse(int screen_x, int screen_y);
void mouse_down();
void mouse_up();
void double_click();
void key(int key_code, bool shift = false);  // a toolkit-neutral code: see kKey*
// The key with Alt held (Alt+Space opens the system menu).
void alt_key(int key_code);
void alt_down();
void alt_up();
constexpr int kKeyEscape = 1, kKeyF1 = 2, kKeyTab = 3, kKeyReturn = 4, kKeySpace = 5, kKeyDown = 6, kKeyN = 7;

// The labels of a dialog's system menu while it is open ("-" a separator); empty when
// it is not.
std::vector<std::string> open_system_menu(const CWnd& dialog);

}  // namespace vqmfc::testing
