// Message boxes of the stand-in, for libraries and console programs.
//
// Owned by the system group. A message box never waits for anyone: it writes one line
// "caption: text" (UTF-8) to standard error and, when KORDB_MSGBOX_LOG names a file,
// appends the same line to it with a single O_APPEND write, so lines of several
// threads or processes never mix. It answers the default button at once: the first
// button of the set (IDOK, IDABORT, IDYES, IDRETRY, IDCANCEL), or the second or third
// when MB_DEFBUTTON2 or MB_DEFBUTTON3 names one the set has, so a caller that made the
// safe answer the default gets that one. A null caption is "Error", as on Windows; the window
// handle is ignored. Thread-safe; a call blocks only as long as its two writes.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

// Button sets (the low four bits of the type).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;

// Icons (accepted, not shown).
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;

// Modality (accepted; no box of the stand-in blocks).
constexpr UINT MB_TASKMODAL = 0x2000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// A button set above 6.

// 0 with ERROR_INVALID_MSGBOX_STYLE for a type that names no button set.
VQWIN_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The texts are UTF-8 (the ANSI code page).
VQWIN_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace vqwin {
// Appends `line` (ending in a line feed) to the file KORDB_MSGBOX_LOG names, with one
// O_APPEND write; nothing when it names none. Shared with the GUI layer's modal boxes.
void append_to_message_box_log(const std::string& line);
}  // namespace vqwin
