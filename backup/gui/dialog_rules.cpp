/*
 * Turns requests and status numbers into the texts, layouts and questions the dialog shows.
 * result_effect does the main work: it takes the text from status_text_id and names a layout,
 * whose details layout_plan gives. The last status it returns has to be passed back in with the
 * next result, and also decides the closing question.
 */
#include "backup/gui/dialog_rules.h"

#include "backup/gui/resource_ids.h"

namespace vlbackupgui {

LayoutPlan layout_plan(Layout layout) {
  switch (layout) {
    case Layout::kOn:
      return {res::kBitmapOn, false, true, true};
    case Layout::kOff:
      return {res::kBitmapOff, true, false, true};
    case Layout::kUndetermined:
    case Layout::kNone:
      break;
  }
  return {res::kBitmapUndetermined, false, false, false};
}

int status_text_id(int status) {
  switch (status) {
    case 0:
      return res::kStatusOn;
    case 2:
      return res::kStatusOff;
    case 4:
      return res::kStatusBusy;
    case 5:
      return res::kStatusInstallError;
    case 6:
      return res::kStatusNoStatus;
    default:
      return res::kStatusError;
  }
}

ResultEffect result_effect(int request, int status, int last_status) {
  const int text = status_text_id(status);
  switch (request) {
    case kRequestTurnOn:
      // Only the status that was asked for changes the layout. Turn on answered with 2 shows the
      // off text and leaves the buttons alone.
      return {text, false, status == 0 ? Layout::kOn : Layout::kNone, status};
    case kRequestTurnOff:
      return {text, false, status == 2 ? Layout::kOff : Layout::kNone, status};
    case kRequestStatus: {
      Layout layout = Layout::kNone;
      // A repeated status keeps the layout, though status 4 still animates. From 4 to 0 gives kOn,
      // from 0 to 5 kUndetermined.
      if (status != last_status) {
        layout = status == 0 || status == 1 ? Layout::kOn : status == 2 ? Layout::kOff : Layout::kUndetermined;
      }
      return {text, status == 4, layout, status};
    }
    default:
      // No request of the dialog's: nothing changes.
      return {0, false, Layout::kNone, last_status};
  }
}

int close_question_id(int last_status) {
  if (last_status == 0 || last_status == 1) return res::kCloseWhileOn;
  if (last_status == 4) return res::kCloseWhileBusy;
  return 0;
}

// 31 is 0x1F and masks to 16, while 32 stays 32. The system uses the low four bits of a system
// command itself, so they are ignored.
bool opens_about(uintptr_t command) { return (command & 0xFFF0) == 16; }

}  // namespace vlbackupgui
