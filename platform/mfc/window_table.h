// Window handles: which CWnd a handle names, on which thread's loop, and the messages
// posted or sent to it from any thread.
//
// A handle is never reused, so a stale one names no window. A message sent from
// another thread runs on the window's loop and the sender waits for its result; a
// message sent to a window that is destroyed, or destroyed while the sender waits,
// answers 0 at once and runs no handler. Posted messages run in the order posted.
// Every handler runs behind the dispatch barrier: an exception stops there and is
// written to standard error, and the message answers 0. Thread-safe.
#pragma once

#include "platform/mfc/afx_types.h"
#include "platform/mfc/ui_loop.h"

class CWnd;

namespace vqmfc {

// Gives `wnd` a new handle owned by the calling thread, whose loop is `loop` (which
// must outlive the handle). Sets wnd.m_hWnd.
HWND attach_window(CWnd& wnd, UiLoop& loop);
// Points the handle at another object (a control bound to a program's class).
void rebind_window(HWND handle, CWnd& wnd);
// On the window's thread: the handle names no window any more; senders waiting for it
// get 0. Clears wnd.m_hWnd.
void detach_window(CWnd& wnd);

// The window of a handle, on that window's thread; null for a handle of no window or
// of another thread's window.
CWnd* window_from_handle(HWND handle);

LRESULT send_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle of no window.
BOOL post_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the message through wnd.WindowProc behind the barrier.
LRESULT dispatch(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vqmfc

// Whether the handle names a window.
BOOL IsWindow(HWND handle);
