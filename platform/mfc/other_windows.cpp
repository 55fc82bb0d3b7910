/*
 * Carries out Windows calls on other programs' windows through X11. FindWindowA turns an X window
 * id into a handle by adding a tag bit, and the other calls take such handles back and refuse
 * untagged ones. Each call that reaches the X server does so over a Connection of its own, which
 * holds a process-wide lock and counts X errors. A window can vanish between two requests, so the
 * calls that change something first check that it exists and finally ask whether all requests went
 * through.
 */
#include "platform/mfc/other_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Xlib's error handler is one for the process: while a call runs, its own handler
// counts the errors (on any connection: the toolkit's are on this thread too, and
// none are made meanwhile).
std::mutex error_mutex;
int error_count = 0;  // guarded by error_mutex

// Xlib's default handler would end the process on an error such as a window that has just gone;
// this one only counts it. Xlib ignores the return value.
int count_error(Display*, XErrorEvent*) {
  ++error_count;
  return 0;
}

// One call's connection, with X errors caught while it lives.
class Connection {
 public:
  // The lock comes first among the members, so it is held before the handler changes and released
  // after it is restored. It is not recursive: a second Connection on the same thread would
  // deadlock. display() is null when no server answers, and must be checked before anything else
  // is used.
  Connection() : lock_(error_mutex), display_(XOpenDisplay(nullptr)) {
    previous_ = XSetErrorHandler(count_error);
    error_count = 0;
  }
  ~Connection() {
    if (display_) {
      // Fetches errors still under way while count_error is installed; after the handler is
      // restored they would reach the previous one.
      XSync(display_, False);
      XCloseDisplay(display_);
    }
    XSetErrorHandler(previous_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  // Whether the requests so far went without an error.
  bool clean() {
    // Requests are buffered and their errors arrive later, so the count means nothing until a
    // sync. It covers everything since the connection opened, not just the last request.
    XSync(display_, False);
    return error_count == 0;
  }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The inverse of handle_of; a handle without the tag is not an X window and gives nullopt.
std::optional<Window> window_of(HWND handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & kOtherWindowTag) == 0) return std::nullopt;
  return static_cast<Window>(value & ~kOtherWindowTag);
}

HWND handle_of(Window window) { return reinterpret_cast<HWND>(kOtherWindowTag | static_cast<uintptr_t>(window)); }

// The server lists children from the bottom of the stack to the top. A failed query gives an empty
// list.
std::vector<Window> children(Connection& c, Window parent) {
  Window root = 0, up = 0;
  Window* list = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(c.display(), parent, &root, &up, &list, &count) && list) {
    out.assign(list, list + count);
    XFree(list);
  }
  return out;
}

// The top-level windows, top of the stack first; a frame's clients before the frame.
std::vector<Window> top_level_windows(Connection& c) {
  std::vector<Window> out;
  std::vector<Window> level1 = children(c, c.root());
  // Walks both levels backwards to put the top first: with frame A below B, and B holding b1 below
  // b2, the order is b2, b1, B, then A's children and A.
  for (auto it = level1.rbegin(); it != level1.rend(); ++it) {
    std::vector<Window> level2 = children(c, *it);
    out.insert(out.end(), level2.rbegin(), level2.rend());
    out.push_back(*it);
  }
  return out;
}

std::optional<std::string> utf8_property(Connection& c, Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 16 KiB of the property is read.
  if (XGetWindowProperty(c.display(), window, property, 0, 4096, False, type, &actual, &format, &items, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  // A missing property or one of another type also returns Success, so the type and format decide
  // whether the data is text.
  if (data && actual == type && format == 8) out = std::string(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return out;
}

std::optional<std::string> title_of(Connection& c, Window window) {
  // The UTF-8 title wins; the older WM_NAME, which may be in another encoding, is converted only
  // when that is absent.
  if (auto name = utf8_property(c, window, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"))) return name;
  XTextProperty text{};
  if (!XGetWMName(c.display(), window, &text) || !text.value) return std::nullopt;
  std::optional<std::string> out;
  char** list = nullptr;
  int count = 0;
  // A positive result is the number of characters that could not be converted, so such a title is
  // still used; errors are negative.
  if (Xutf8TextPropertyToTextList(c.display(), &text, &list, &count) >= Success && list && count > 0) {
    out = list[0];
  }
  if (list) XFreeStringList(list);
  XFree(text.value);
  return out;
}

// Folds A to Z only. Other letters in UTF-8 must match byte for byte, so "É" and "é" differ.
bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// IsViewable requires every ancestor to be mapped as well, not just the window itself.
bool viewable(Connection& c, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(c.display(), window, &attributes) && attributes.map_state == IsViewable;
}

bool exists(Connection& c, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(c.display(), window, &attributes) && c.clean();
}

// The root's child that holds `window` (its frame under a window manager).
Window top_of(Connection& c, Window window) {
  Window current = window;
  for (;;) {
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    // If a window vanishes during the climb, the starting window is the answer.
    if (!XQueryTree(c.display(), current, &root, &parent, &list, &count)) return window;
    if (list) XFree(list);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
}

bool window_manager_runs(Connection& c) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool runs = false;
  if (XGetWindowProperty(c.display(), c.root(), c.atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &actual,
                         &format, &items, &after, &data) == Success &&
      data && items == 1) {
    // The property can outlast the window manager that set it, so the window it names must still
    // exist. Xlib delivers 32-bit items as longs, the size of a Window.
    Window check = *reinterpret_cast<Window*>(data);
    XWindowAttributes attributes{};
    runs = XGetWindowAttributes(c.display(), check, &attributes) && c.clean();
  }
  if (data) XFree(data);
  return runs;
}

}  // namespace

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // Searching by class is not supported: a class name, like a null title, finds nothing.
  if (className || !windowName) return nullptr;
  Connection c;
  if (!c.display()) return nullptr;
  for (Window window : top_level_windows(c)) {
    std::optional<std::string> title = title_of(c, window);
    if (title && same_ignoring_ascii_case(*title, windowName)) return handle_of(window);
  }
  return nullptr;
}

BOOL IsIconic(HWND handle) {
  std::optional<Window> window = window_of(handle);
  if (!window) return FALSE;
  Connection c;
  if (!c.display()) return FALSE;
  Atom state = c.atom("WM_STATE");
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  // WM_STATE serves as both the property's name and its type; its first item is the state.
  if (XGetWindowProperty(c.display(), *window, state, 0, 2, False, state, &actual, &format, &items, &after, &data) ==
          Success &&
      data && format == 32 && items >= 1) {
    iconic = *reinterpret_cast<long*>(data) == IconicState;
  }
  if (data) XFree(data);
  return iconic && c.clean();
}

BOOL ShowWindow(HWND handle, int command) {
  std::optional<Window> window = window_of(handle);
  if (!window) return FALSE;
  Connection c;
  if (!c.display() || !exists(c, *window)) return FALSE;
  // Read before the request, since the result is the earlier visibility, as on Windows: showing a
  // hidden window returns FALSE even when it works.
  const bool was_visible = viewable(c, *window);
  if (command == SW_RESTORE || command == SW_SHOW || command == SW_SHOWNORMAL) {
    XMapWindow(c.display(), *window);
  } else if (command == SW_HIDE) {
    // Withdrawing also sends the root a notice of the unmapping, so a window manager learns of it
    // even for an iconic window.
    XWithdrawWindow(c.display(), *window, DefaultScreen(c.display()));
  } else {
    return FALSE;
  }
  return c.clean() && was_visible;
}

BOOL BringWindowToTop(HWND handle) {
  std::optional<Window> window = window_of(handle);
  if (!window) return FALSE;
  Connection c;
  if (!c.display() || !exists(c, *window)) return FALSE;
  // Raising a framed client would only reorder it inside its frame, so the frame is raised.
  XRaiseWindow(c.display(), top_of(c, *window));
  return c.clean();
}

HWND GetLastActivePopup(HWND handle) {
  std::optional<Window> window = window_of(handle);
  if (!window) return nullptr;
  Connection c;
  if (!c.display() || !exists(c, *window)) return nullptr;
  // Ids of one client grow as it makes windows: the highest is the newest.
  Window newest = 0;
  for (Window candidate : top_level_windows(c)) {
    Window owner = 0;
    // A popup is a visible window that names this one as its owner; without any, the window's own
    // handle is returned.
    if (candidate != *window && XGetTransientForHint(c.display(), candidate, &owner) && owner == *window &&
        viewable(c, candidate) && candidate > newest) {
      newest = candidate;
    }
  }
  return handle_of(newest ? newest : *window);
}

BOOL SetForegroundWindow(HWND handle) {
  std::optional<Window> window = window_of(handle);
  if (!window) return FALSE;
  Connection c;
  if (!c.display() || !exists(c, *window)) return FALSE;
  // A running window manager decides about focus, so it is asked by a message to the root. Without
  // one, the window is raised and focused directly.
  if (window_manager_runs(c)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request comes from a tool acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(c.display(), top_of(c, *window));
    // Focusing a window that is not viewable is an X error, which would turn the result below into
    // FALSE.
    if (viewable(c, *window)) XSetInputFocus(c.display(), *window, RevertToParent, CurrentTime);
  }
  return c.clean();
}
