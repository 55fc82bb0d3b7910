// Where the client area of another program's top-level window (a handle FindWindowA
// gave) lies on the screen, for black-box tests that click and read pixels there.
#pragma once

#include "platform/mfc/afx_types.h"

namespace vlbackupgui::testing {

// (-1, -1) when the display or the window cannot be read.
CPoint client_origin(HWND window);

}  // namespace vlbackupgui::testing
