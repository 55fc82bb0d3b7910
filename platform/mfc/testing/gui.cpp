/*
 * Lets a test act on real windows and read back the outcome. Input goes through one shared
 * simulator, and each input call then pumps events for 30 ms so that the toolkit can react. All
 * pumping comes down to pump_once, repeated by pump_until. Control inspection goes from a CWnd
 * through its peer to the wxWindow and answers an empty value when there is none. Pixels are read
 * from the X root window over a separate connection, so they show what is really on the screen.
 */
#include "platform/mfc/testing/gui.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "platform/mfc/animation_window.h"
#include "platform/mfc/dialog_window.h"
#include "platform/mfc/drawing.h"
#include "platform/mfc/wnd.h"
#include "platform/mfc/wx_loop.h"
#include "platform/mfc/wx_peer.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/uiaction.h>
#include <wx/wfstream.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#ifndef VQMFC_SCREENSHOT_DIR
#error "the build names the screenshot folder"
#endif

namespace vqmfc::testing {
namespace {

wxWindow* window_of(const CWnd* wnd) {
  // The cast gives null both for a window without a peer and for a peer of another type, so
  // callers have one case to test.
  auto* peer = wnd ? dynamic_cast<ControlPeer*>(wnd->Peer()) : nullptr;
  return peer ? peer->window() : nullptr;
}

// One pass over what the toolkit has to do now.
void pump_once() {
  // Within a running loop, such as a modal dialog's, that loop is used; otherwise a temporary one
  // serves this pass.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoop> own;
  // Declared after `own` so that it is destroyed first: the loop stops being the active one before
  // it is deleted.
  std::optional<wxEventLoopActivator> activate;
  if (!loop) {
    own = std::make_unique<wxEventLoop>();
    activate.emplace(own.get());
    loop = own.get();
  }
  while (loop->Pending()) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  loop->ProcessIdle();
}

wxUIActionSimulator& simulator() {
  // Built at first use rather than at program start, when no toolkit is running yet.
  static wxUIActionSimulator s;
  return s;
}

int wx_key(int key) {
  switch (key) {
    case kKeyEscape:
      return WXK_ESCAPE;
    case kKeyF1:
      return WXK_F1;
    case kKeyTab:
      return WXK_TAB;
    case kKeyReturn:
      return WXK_RETURN;
    case kKeyDown:
      return WXK_DOWN;
    case kKeyN:
      return 'N';
    // kKeySpace lands here, and so does any code without a case: a new kKey constant needs its own
    // case or it types a space.
    default:
      return WXK_SPACE;
  }
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump_once();
    // Tested after a pass and before the deadline, so even a zero timeout pumps once and checks
    // once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void pump_for(std::chrono::milliseconds span) {
  // The condition never holds, so the pumping lasts the whole span.
  pump_until([] { return false; }, span);
}

void run_soon(std::function<void()> task) { toolkit_loop().post(std::move(task)); }

ControlView inspect(const CWnd& dialog, int id) {
  CWnd* control = dialog.GetDlgItem(id);
  wxWindow* w = window_of(control);
  // A missing control reads the same as a hidden, disabled one without text.
  if (!w) return {"", false, false, false, CRect()};
  wxRect r = w->GetRect();
  // The peer tells: a composite control's focus is on one of its parts.
  return {utf8_text(w->GetLabel()), w->IsShown(), w->IsThisEnabled(), control->Peer()->has_focus(), rect_of(r)};
}

CSize text_extent(const CWnd& dialog, int id) {
  wxWindow* w = window_of(dialog.GetDlgItem(id));
  if (!w) return {};
  wxClientDC dc(w);
  dc.SetFont(w->GetFont());
  wxCoord width = 0, height = 0;
  dc.GetMultiLineTextExtent(w->GetLabel(), &width, &height);
  return CSize(width, height);
}

bool animation_playing(const CWnd& dialog, int id) {
  auto* a = dynamic_cast<AnimationWindow*>(window_of(dialog.GetDlgItem(id)));
  return a && a->playing();
}

unsigned animation_frame(const CWnd& dialog, int id) {
  auto* a = dynamic_cast<AnimationWindow*>(window_of(dialog.GetDlgItem(id)));
  return a ? a->frame() : 0;
}

UINT selected_bitmap_id(const CDC& dc) { return dc.GetCurrentBitmap() ? dc.GetCurrentBitmap()->ResourceId() : 0; }

CRect client_on_screen(const CWnd& wnd) {
  CRect r;
  wnd.GetClientRect(&r);
  wnd.ClientToScreen(&r);
  return r;
}

std::vector<COLORREF> screen_pixels(const CRect& wanted) {
  std::vector<COLORREF> pixels;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return pixels;
  // What lies off the screen has no pixels: the rectangle is cut to it.
  CRect rect(std::max<LONG>(wanted.left, 0), std::max<LONG>(wanted.top, 0),
             std::min<LONG>(wanted.right, DisplayWidth(display, DefaultScreen(display))),
             std::min<LONG>(wanted.bottom, DisplayHeight(display, DefaultScreen(display))));
  // XGetImage fails with an X error on an empty size, and Xlib's default handler for that ends the
  // process.
  if (rect.Width() <= 0 || rect.Height() <= 0) {
    XCloseDisplay(display);
    return pixels;
  }
  XSync(display, False);
  // No window manager runs on the test's display: the root holds every window's pixels.
  XImage* image = XGetImage(display, DefaultRootWindow(display), rect.left, rect.top,
                            static_cast<unsigned>(rect.Width()), static_cast<unsigned>(rect.Height()), AllPlanes, ZPixmap);
  if (image) {
    for (int y = 0; y < rect.Height(); ++y)
      for (int x = 0; x < rect.Width(); ++x) {
        unsigned long p = XGetPixel(image, x, y);
        // Takes red from bits 16 to 23 of the pixel, whereas RGB puts red lowest: pixel 0x336699
        // becomes COLORREF 0x996633.
        pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return pixels;
}

std::string save_screenshot(const CRect& wanted, const std::string& name) {
  // Left and top are cut here just as screen_pixels cuts them, but right and bottom are not. A
  // rectangle 300 wide with 250 on the screen therefore yields too few pixels, and the size check
  // below answers "".
  CRect rect(std::max<LONG>(wanted.left, 0), std::max<LONG>(wanted.top, 0), wanted.right, wanted.bottom);
  std::vector<COLORREF> pixels = screen_pixels(rect);
  if (pixels.empty() || pixels.size() != static_cast<size_t>(rect.Width() * rect.Height())) return "";
  wxImage image(rect.Width(), rect.Height());
  for (int y = 0; y < rect.Height(); ++y)
    for (int x = 0; x < rect.Width(); ++x) {
      // Pixels come row by row: at width 100, x 3 and y 2 is index 203.
      COLORREF c = pixels[static_cast<size_t>(y * rect.Width() + x)];
      image.SetRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
    }
  std::filesystem::create_directories(VQMFC_SCREENSHOT_DIR);
  std::string path = std::string(VQMFC_SCREENSHOT_DIR) + "/" + name + ".png";
  wxFileOutputStream out(wx_text(path));
  // Used directly, so the PNG handler need not be registered with wxImage first.
  wxPNGHandler png;
  return out.IsOk() && png.SaveFile(&image, out, false) ? path : "";
}

void move_mouse(int screen_x, int screen_y) {
  simulator().MouseMove(screen_x, screen_y);
  pump_for(std::chrono::milliseconds(30));
}

void mouse_down() {
  // The button stays down until mouse_up, so a test can look at the pressed state in between.
  simulator().MouseDown();
  pump_for(std::chrono::milliseconds(30));
}

void mouse_up() {
  simulator().MouseUp();
  pump_for(std::chrono::milliseconds(30));
}

void double_click() {
  simulator().MouseDblClick();
  pump_for(std::chrono::milliseconds(30));
}

void key(int key_code, bool shift) {
  simulator().Char(wx_key(key_code), shift ? wxMOD_SHIFT : wxMOD_NONE);
  pump_for(std::chrono::milliseconds(30));
}

void alt_key(int key_code) {
  simulator().Char(wx_key(key_code), wxMOD_ALT);
  pump_for(std::chrono::milliseconds(30));
}

std::vector<std::string> open_system_menu(const CWnd& dialog) {
  auto* d = dynamic_cast<DialogWindow*>(window_of(&dialog));
  return d ? d->open_menu() : std::vector<std::string>();
}

void alt_down() {
  // Alt stays held until alt_up; without that call, later keys would arrive with Alt.
  simulator().KeyDown(WXK_ALT);
  pump_for(std::chrono::milliseconds(30));
}

void alt_up() {
  simulator().KeyUp(WXK_ALT);
  pump_for(std::chrono::milliseconds(30));
}

}  // namespace vqmfc::testing
