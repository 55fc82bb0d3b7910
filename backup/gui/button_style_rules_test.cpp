// The bitmap button's state machine and paint plans.
#include "backup/gui/button_style_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace vlbackupgui;

// The steps share one state, so each row depends on those before it and their order matters. Only
// the first move disarms and only the leave arms again; the two key events at the end leave the
// arming as they find it.
TEST(ButtonStyleRules, EventsMoveTheState) {
  const struct {
    ButtonEvent event;
    int state;
    bool armed;
  } steps[] = {
      {ButtonEvent::kMouseMove, kStateHot, false},   // the first move arms no more
      {ButtonEvent::kMouseMove, kStateHot, false},
      {ButtonEvent::kLButtonDown, kStateDown, false},
      {ButtonEvent::kLButtonUp, kStateHot, false},
      {ButtonEvent::kLButtonDblClk, kStateDown, false},
      {ButtonEvent::kMouseLeave, kStateNormal, true},
      {ButtonEvent::kSysKeyDown, kStateDown, true},
      {ButtonEvent::kSysKeyUp, kStateNormal, true},
  };
  ButtonState state;
  EXPECT_EQ(state.visual_state, kStateNormal);
  EXPECT_TRUE(state.tracking_armed);
  for (const auto& s : steps) {
    // The reaction is ignored here; this table checks the state alone.
    apply(state, s.event);
    EXPECT_EQ(state.visual_state, s.state) << static_cast<int>(s.event);
    EXPECT_EQ(state.tracking_armed, s.armed) << static_cast<int>(s.event);
  }
}

// The first move finds the button armed and makes it hot; the second finds it hot already, so
// there is nothing new to paint.
TEST(ButtonStyleRules, MovesAlwaysAskForTheLeaveNoticeButRepaintOnlyWhenArmed) {
  ButtonState state;
  ButtonReaction first = apply(state, ButtonEvent::kMouseMove);
  EXPECT_TRUE(first.repaint);
  EXPECT_TRUE(first.ask_leave_notice);
  EXPECT_TRUE(first.default_handling);
  ButtonReaction second = apply(state, ButtonEvent::kMouseMove);
  EXPECT_FALSE(second.repaint);
  EXPECT_TRUE(second.ask_leave_notice);
  // A move while down (dragging) does not make it hot again.
  apply(state, ButtonEvent::kLButtonDown);
  apply(state, ButtonEvent::kMouseMove);
  // The button was disarmed by the first move, so the move after the press cannot replace the down
  // state.
  EXPECT_EQ(state.visual_state, kStateDown);
  ButtonReaction leave = apply(state, ButtonEvent::kMouseLeave);
  EXPECT_TRUE(leave.repaint);
  EXPECT_FALSE(leave.ask_leave_notice);
}

// The pressed flag makes a difference only in the down state: 1 pixel of caption offset and a
// sunken frame with it, neither without it.
TEST(ButtonStyleRules, PaintPlans) {
  const struct {
    int state;
    bool pressed;
    PaintPlan plan;
  } cases[] = {{kStateNormal, false, {Frame::kNone, 0}},
               {kStateNormal, true, {Frame::kNone, 0}},
               {kStateHot, false, {Frame::kRaised, 0}},
               {kStateDown, true, {Frame::kSunken, 1}},
               {kStateDown, false, {Frame::kNone, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(paint_plan(c.state, c.pressed), c.plan) << "state " << c.state << " pressed " << c.pressed;
  }
}

}  // namespace
