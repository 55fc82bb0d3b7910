// The main dialog's rules as tables: status texts, the effect of each result, the
// question on closing, and the system commands that open About.
#include "backup/gui/dialog_rules.h"

#include <gtest/gtest.h>

#include "backup/gui/resource_ids.h"

namespace {

using namespace vlbackupgui;
namespace res = vlbackupgui::res;

TEST(DialogRules, EachStatusHasItsText) {
  const struct {
    int status;
    int text;
  } cases[] = {{0, res::kStatusOn},     {1, res::kStatusError},        {2, res::kStatusOff},
               {3, res::kStatusError},  {4, res::kStatusBusy},         {5, res::kStatusInstallError},
               {6, res::kStatusNoStatus}, {-1, res::kStatusError},     {7, res::kStatusError}};
  for (const auto& c : cases) EXPECT_EQ(status_text_id(c.status), c.text) << "status " << c.status;
}

TEST(DialogRules, TheLayoutsSetBitmapAndCommandButtons) {
  const struct {
    Layout layout;
    LayoutPlan plan;
  } cases[] = {{Layout::kUndetermined, {155, false, false, false}},
               {Layout::kOn, {156, false, true, true}},
               {Layout::kOff, {157, true, false, true}}};
  for (const auto& c : cases) {
    LayoutPlan p = layout_plan(c.layout);
    EXPECT_EQ(p.bitmap, c.plan.bitmap);
    EXPECT_EQ(p.turn_on_shown, c.plan.turn_on_shown);
    EXPECT_EQ(p.turn_off_shown, c.plan.turn_off_shown);
    EXPECT_EQ(p.captions_again, c.plan.captions_again);
  }
}

// Every request with every status, the last status equal and unequal.
TEST(DialogRules, EachResultShowsItsTextAndLayout) {
  for (int request = 0; request <= 2; ++request) {
    for (int status = -1; status <= 7; ++status) {
      for (int last : {status, status == 2 ? 0 : 2}) {
        SCOPED_TRACE(testing::Message() << "request " << request << " status " << status << " last " << last);
        const ResultEffect e = result_effect(request, status, last);
        EXPECT_EQ(e.text_id, status_text_id(status));
        EXPECT_EQ(e.last_status, status);
        Layout expected = Layout::kNone;
        bool animate = false;
        if (request == kRequestTurnOn && status == 0) expected = Layout::kOn;
        if (request == kRequestTurnOff && status == 2) expected = Layout::kOff;
        if (request == kRequestStatus) {
          animate = status == 4;
          if (status != last) {
            expected = status == 0 || status == 1 ? Layout::kOn : status == 2 ? Layout::kOff : Layout::kUndetermined;
          }
        }
        EXPECT_EQ(e.layout, expected);
        EXPECT_EQ(e.animate, animate);
      }
    }
  }
}

TEST(DialogRules, EdgeCasesOfResults) {
  // A poll with the same status changes only the text.
  EXPECT_EQ(result_effect(kRequestStatus, 2, 2), (ResultEffect{res::kStatusOff, false, Layout::kNone, 2}));
  // Turning on that ends with errors shows the error text and leaves the layout.
  EXPECT_EQ(result_effect(kRequestTurnOn, 1, 2), (ResultEffect{res::kStatusError, false, Layout::kNone, 1}));
  // Until a poll answers something else: then the on layout.
  EXPECT_EQ(result_effect(kRequestStatus, 1, 1).layout, Layout::kNone);
  EXPECT_EQ(result_effect(kRequestStatus, 0, 1).layout, Layout::kOn);
  // Busy: animated, the undetermined layout.
  EXPECT_EQ(result_effect(kRequestStatus, 4, 0), (ResultEffect{res::kStatusBusy, true, Layout::kUndetermined, 4}));
  // Turning off that fails keeps the layout.
  EXPECT_EQ(result_effect(kRequestTurnOff, 3, 0), (ResultEffect{res::kStatusError, false, Layout::kNone, 3}));
}

TEST(DialogRules, ClosingAsksByTheLastStatus) {
  const struct {
    int last;
    int question;
  } cases[] = {{0, res::kCloseWhileOn}, {1, res::kCloseWhileOn}, {4, res::kCloseWhileBusy}, {2, 0},
               {3, 0},                  {5, 0},                  {6, 0}};
  for (const auto& c : cases) EXPECT_EQ(close_question_id(c.last), c.question) << "last status " << c.last;
}

TEST(DialogRules, SystemCommandsSixteenToThirtyOneOpenAbout) {
  const struct {
    uintptr_t command;
    bool about;
  } cases[] = {{15, false}, {16, true}, {17, true}, {31, true}, {32, false}, {0xF060, false}};
  for (const auto& c : cases) EXPECT_EQ(opens_about(c.command), c.about) << "command " << c.command;
}

}  // namespace
