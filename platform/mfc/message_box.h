// The program's own message boxes: modal, with an owner and a title, or application-
// wide with the program's name as title (AfxMessageBox). Every box, answered or not,
// is appended as one line "title: text (style)" to the file KORDB_MSGBOX_LOG names,
// with one O_APPEND write, as the Windows-API stand-in's boxes are; a black-box run
// sees it there and answers it with a key press (Enter: the default button, Esc: Cancel
// or OK, Y and N: Yes and No). In a test, a responder answers it in-process; nothing
// in the environment answers a box. On the toolkit's thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/afx_types.h"

int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace vqmfc {

struct BoxRequest {
  std::string title;
  std::string text;
  UINT style;
};
// Answers each box once it is shown (null: the user does). For tests.
void set_box_responder(std::function<int(const BoxRequest&)> responder);

}  // namespace vqmfc
