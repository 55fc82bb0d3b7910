// What a window of the toolkit does for its CWnd: the one seam between the MFC-like
// classes and the toolkit. The toolkit side implements it; the classes call only this.
//
// Owned by the window's handle record; used on the window's thread only.
#pragma once

#include <string>

#include "platform/mfc/afx_types.h"

class CWnd;

namespace vqmfc {

class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void set_text(const std::string& text) = 0;
  virtual std::string text() const = 0;
  virtual void show(int command) = 0;
  virtual bool visible() const = 0;
  virtual void enable(bool on) = 0;
  virtual bool enabled() const = 0;
  virtual bool iconic() const = 0;
  virtual void set_icon(HICON icon, bool big) = 0;
  // Client area size, origin 0,0.
  virtual CRect client_rect() const = 0;
  // The client area's top left in screen coordinates.
  virtual CPoint client_origin() const = 0;
  // The whole window in screen coordinates.
  virtual CRect window_rect() const = 0;
  // One line of `text` (UTF-8) in the window's font.
  virtual CSize text_extent(const std::string& text) const = 0;
  virtual void invalidate() = 0;
  virtual void update() = 0;
  virtual void set_focus() = 0;
  virtual bool has_focus() const = 0;
  virtual void to_foreground() = 0;
  // The message's default handling by the toolkit (what DefWindowProc does).
  virtual LRESULT default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

}  // namespace vqmfc
