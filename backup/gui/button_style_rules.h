// The bitmap button's rules, without windows: how its visual state follows the mouse
// and the Alt key, and what a paint draws in each state.
//
// Plain values; thread-compatible.
#pragma once

namespace vlbackupgui {

constexpr int kStateNormal = 1;
constexpr int kStateHot = 2;
constexpr int kStateDown = 3;

enum class ButtonEvent { kMouseMove, kMouseLeave, kLButtonDown, kLButtonUp, kLButtonDblClk, kSysKeyDown, kSysKeyUp };

struct ButtonState {
  int visual_state = kStateNormal;
  bool tracking_armed = true;  // the next mouse move asks for a leave notice
};

// What the button does besides changing its state.
struct ButtonReaction {
  bool repaint;
  bool ask_leave_notice;
  bool default_handling;
};
ButtonReaction apply(ButtonState& state, ButtonEvent event);

enum class Frame { kNone, kRaised, kSunken };

// A paint: the frame and how far the caption moves right and down.
struct PaintPlan {
  Frame frame;
  int caption_offset;
  bool operator==(const PaintPlan&) const = default;
};
PaintPlan paint_plan(int visual_state, bool pressed);

}  // namespace vlbackupgui
