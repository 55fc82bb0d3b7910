// The main dialog's rules, without windows: which text a status shows, what a result
// of a request does to the dialog, what closing asks, and which system commands open
// the About box. The dialog calls them; the tests check them as tables.
//
// Plain functions over values; thread-safe.
#pragma once

#include <cstdint>

namespace vlbackupgui {

// The requests of WM_BACKUP_REQUEST and WM_BACKUP_RESULT.
constexpr int kRequestTurnOn = 0;
constexpr int kRequestTurnOff = 1;
constexpr int kRequestStatus = 2;

// The status shown before the first answer (busy).
constexpr int kInitialLastStatus = 4;

enum class Layout { kNone, kUndetermined, kOn, kOff };

// What a layout does: the background bitmap of all four buttons, whether Turn on and
// Turn off are shown (and enabled), and whether the captions are set again.
struct LayoutPlan {
  int bitmap;
  bool turn_on_shown;
  bool turn_off_shown;
  bool captions_again;
};
LayoutPlan layout_plan(Layout layout);

// The string of a status: 0 on, 2 off, 4 busy, 5 installation problem, 6 no status,
// any other value the error text.
int status_text_id(int status);

// What a result does: the text and whether the animation runs, the layout to show
// (kNone: leave it), and the last status afterwards.
struct ResultEffect {
  int text_id;
  bool animate;
  Layout layout;
  int last_status;
  bool operator==(const ResultEffect&) const = default;
};
ResultEffect result_effect(int request, int status, int last_status);

// The question asked when the dialog is closed with that last status; 0 closes at once.
int close_question_id(int last_status);

// Whether a system command opens the About box: its identifier with the low four bits
// cleared is 16 (so 16 to 31 all do).
bool opens_about(uintptr_t command);

}  // namespace vlbackupgui
