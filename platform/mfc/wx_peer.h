// The WindowPeer of a toolkit window, and what the layer's toolkit side shares: the
// conversions between Windows values and the toolkit's.
//
// A ControlPeer wraps a child control that its toolkit parent owns; a TopLevelPeer
// owns its dialog window and deletes it with itself. Used on the toolkit's thread only.
#pragma once

#include <string>

#include "platform/mfc/window_peer.h"

#include <wx/colour.h>
#include <wx/window.h>

namespace vqmfc {

inline wxColour colour_of(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF colorref_of(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
inline wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
inline std::string utf8_text(const wxString& s) { return std::string(s.utf8_str()); }
inline CRect rect_of(const wxRect& r) { return CRect(r.x, r.y, r.x + r.width, r.y + r.height); }

class ControlPeer : public WindowPeer {
 public:
  explicit ControlPeer(wxWindow* window) : window_(window) {}
  wxWindow* window() const { return window_; }
  // The toolkit window is going away by the toolkit's own doing.
  void forget() { window_ = nullptr; }

  void set_text(const std::string& text) override;
  std::string text() const override;
  void show(int command) override;
  bool visible() const override;
  void enable(bool on) override;
  bool enabled() const override;
  bool iconic() const override;
  void set_icon(HICON icon, bool big) override;
  CRect client_rect() const override;
  CPoint client_origin() const override;
  CRect window_rect() const override;
  CSize text_extent(const std::string& text) const override;
  void invalidate() override;
  void update() override;
  void set_focus() override;
  bool has_focus() const override;
  void to_foreground() override;
  LRESULT default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  wxWindow* window_;
};

}  // namespace vqmfc
