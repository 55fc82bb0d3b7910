// The top-level windows of every program on the display, as the Windows calls that a
// second start of the dialog program uses to bring the running one forward: find a
// window by its title, restore, raise and activate it, and find its last pop-up.
//
// X11 only (the toolkit runs with GDK_BACKEND=x11). The handle of such a window
// carries its X window id with kOtherWindowTag set, so it never meets the handles of
// this program's own windows (window_table.h); a handle of a window that is gone makes
// every call answer failure. The windows looked at are the root's children and one
// level below (the client windows that a reparenting window manager puts in frames).
// Each call opens its own connection to the display; X errors of a call (a window that
// went meanwhile) are caught, so a call never ends the program. Thread-safe; calls
// wait for the display's answers.
#pragma once

#include "platform/mfc/afx_types.h"

constexpr uintptr_t kOtherWindowTag = uintptr_t{1} << 40;

// The first top-level window, top of the stack first, whose title (_NET_WM_NAME in
// UTF-8, else WM_NAME) equals `windowName` as a whole with ASCII case ignored, as on
// Windows. `className` must be null (no class is matched here). Null when none has it,
// when there is no display, or for a null title.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// Whether the window is minimised (its window-manager state is iconic).
BOOL IsIconic(HWND window);
// SW_RESTORE, SW_SHOW and SW_SHOWNORMAL map the window (which restores a minimised
// one), SW_HIDE withdraws it; answers whether it was visible before. FALSE for another
// command.
BOOL ShowWindow(HWND window, int command);
// Raises the window (its frame, under a window manager) to the top of the stack.
BOOL BringWindowToTop(HWND window);
// The newest mapped window transient for `window`, else `window` itself.
HWND GetLastActivePopup(HWND window);
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW) when one runs;
// otherwise raises it and gives it the input focus.
BOOL SetForegroundWindow(HWND window);
