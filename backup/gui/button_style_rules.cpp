/*
 * Decides, from plain values, how an event changes the button's state and what the window code
 * must then do. apply updates the state in place and returns the side effects; paint_plan reads
 * the resulting state at paint time.
 */
#include "backup/gui/button_style_rules.h"

namespace vlbackupgui {

ButtonReaction apply(ButtonState& state, ButtonEvent event) {
  switch (event) {
    case ButtonEvent::kMouseMove:
      if (state.tracking_armed) {
        state.visual_state = kStateHot;
        state.tracking_armed = false;
        // The flags are, in order, repaint, ask_leave_notice and default_handling.
        return {true, true, true};
      }
      return {false, true, true};
    case ButtonEvent::kMouseLeave:
      state.visual_state = kStateNormal;
      state.tracking_armed = true;
      return {true, false, false};
    case ButtonEvent::kLButtonDown:
    case ButtonEvent::kLButtonDblClk:
    case ButtonEvent::kSysKeyDown:
      state.visual_state = kStateDown;
      return {true, false, true};
    case ButtonEvent::kLButtonUp:
      state.visual_state = kStateHot;
      return {true, false, true};
    case ButtonEvent::kSysKeyUp:
      state.visual_state = kStateNormal;
      return {true, false, true};
  }
  return {false, false, true};
}

PaintPlan paint_plan(int visual_state, bool pressed) {
  if (visual_state == kStateHot) return {Frame::kRaised, 0};
  // A down state that is no longer pressed, as when the mouse is dragged off, gets no frame.
  if (visual_state == kStateDown && pressed) return {Frame::kSunken, 1};
  return {Frame::kNone, 0};
}

}  // namespace vlbackupgui
