/*
 * Steps through an animation's frames on a one-shot timer. open() takes the frames, play() sets
 * the range and shows its first frame, and next() moves on and re-arms the timer with the new
 * frame's own delay. The CAnimateCtrl methods find the window through the control's peer and
 * answer FALSE without one. The animation is borrowed, so it must outlive its use here.
 */
#include "platform/mfc/animation_window.h"

#include <algorithm>

#include "platform/mfc/app_state.h"
#include "platform/mfc/controls.h"

#include <wx/dcclient.h>

namespace vqmfc {

AnimationWindow::AnimationWindow(wxWindow* parent, const wxPoint& at, const wxSize& size)
    : wxWindow(parent, wxID_ANY, at, size), timer_(this) {
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { next(); });
}

AnimationWindow::~AnimationWindow() { timer_.Stop(); }

void AnimationWindow::open(const Animation* animation) {
  stop();
  animation_ = animation;
  frame_ = 0;
  Refresh();
}

bool AnimationWindow::play(unsigned from, unsigned to, int repeat) {
  if (!animation_) return false;
  unsigned last = static_cast<unsigned>(animation_->frames.size() - 1);
  from_ = std::min(from, last);
  // Both ends are clamped and the range is never reversed: with 4 frames, play(5, 2, 0) gives
  // from_ = 3 and to_ = 3.
  to_ = std::max(from_, std::min(to, last));
  rounds_left_ = repeat > 0 ? repeat : 0;
  frame_ = from_;
  Refresh();
  timer_.StartOnce(static_cast<int>(animation_->delays_ms[frame_]));
  return true;
}

void AnimationWindow::stop() { timer_.Stop(); }

void AnimationWindow::next() {
  if (!animation_) return;
  if (frame_ < to_) {
    ++frame_;
  } else {
    if (rounds_left_ == 1) return;  // the last round ended: stopped on the last frame
    // With repeat 2 the first wrap counts 2 down to 1 and the second returns above without
    // re-arming the timer; 0 is left alone, so it plays on.
    if (rounds_left_ > 1) --rounds_left_;
    frame_ = from_;
  }
  Refresh();
  timer_.StartOnce(static_cast<int>(animation_->delays_ms[frame_]));
}

void AnimationWindow::paint() {
  wxPaintDC dc(this);
  if (!animation_) return;
  const wxImage& image = animation_->frames[frame_];
  dc.DrawBitmap(wxBitmap(image), 0, 0, true);
}

}  // namespace vqmfc

namespace {
vqmfc::AnimationWindow* animation_of(const CWnd& wnd) {
  auto* peer = dynamic_cast<vqmfc::AnimationPeer*>(wnd.Peer());
  return peer ? peer->animation() : nullptr;
}
}  // namespace

BOOL CAnimateCtrl::Open(UINT id) {
  vqmfc::AnimationWindow* w = animation_of(*this);
  const vqmfc::Animation* a = vqmfc::resource_animation(AfxGetResourceHandle(), static_cast<int>(id));
  if (!w || !a) return FALSE;
  w->open(a);
  w->play(0, 0xFFFF, 0);  // the template's animation control has the auto-play style
  return TRUE;
}

BOOL CAnimateCtrl::Play(UINT from, UINT to, UINT repeat) {
  vqmfc::AnimationWindow* w = animation_of(*this);
  // The default repeat, UINT -1, turns into int -1 here, which play() takes as for ever.
  return w && w->play(from, to, static_cast<int>(repeat)) ? TRUE : FALSE;
}

BOOL CAnimateCtrl::Stop() {
  vqmfc::AnimationWindow* w = animation_of(*this);
  if (!w) return FALSE;
  w->stop();
  return TRUE;
}

BOOL CAnimateCtrl::Close() {
  vqmfc::AnimationWindow* w = animation_of(*this);
  if (!w) return FALSE;
  w->open(nullptr);
  return TRUE;
}
