/*
 * Asks the X server, over a connection of its own, where the window's point (0, 0) falls on the
 * root window; the handle's tag is masked off to get the X window id.
 */
#include "backup/gui/testing/window_origin.h"

#include <X11/Xlib.h>

#include "platform/mfc/other_windows.h"

namespace vlbackupgui::testing {

CPoint client_origin(HWND window) {
  CPoint origin(-1, -1);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return origin;
  const Window id = static_cast<Window>(reinterpret_cast<uintptr_t>(window) & ~kOtherWindowTag);
  Window child;
  int x = 0, y = 0;
  if (XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child)) origin = CPoint(x, y);
  XCloseDisplay(display);
  return origin;
}

}  // namespace vlbackupgui::testing
