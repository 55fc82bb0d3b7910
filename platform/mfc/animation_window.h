// The toolkit control behind CAnimateCtrl: shows the frames of a GIF of the resource
// module, one after another on a timer, while it plays. On the toolkit's thread only.
#pragma once

#include "platform/mfc/picture_toolkit.h"
#include "platform/mfc/wx_peer.h"

#include <wx/timer.h>
#include <wx/window.h>

namespace vqmfc {

class AnimationWindow : public wxWindow {
 public:
  AnimationWindow(wxWindow* parent, const wxPoint& at, const wxSize& size);
  ~AnimationWindow() override;
  void open(const Animation* animation);
  const Animation* animation() const { return animation_; }
  // Frames from..to (clamped to the last), `repeat` rounds, 0 or less: for ever.
  bool play(unsigned from, unsigned to, int repeat);
  void stop();
  bool playing() const { return timer_.IsRunning(); }
  unsigned frame() const { return frame_; }

 private:
  void next();
  void paint();

  const Animation* animation_ = nullptr;
  wxTimer timer_;
  unsigned frame_ = 0, from_ = 0, to_ = 0;
  int rounds_left_ = 0;  // 0: for ever
};

class AnimationPeer : public ControlPeer {
 public:
  explicit AnimationPeer(AnimationWindow* window) : ControlPeer(window), animation_(window) {}
  AnimationWindow* animation() const { return window_ ? animation_ : nullptr; }

 private:
  AnimationWindow* animation_;
};

}  // namespace vqmfc
