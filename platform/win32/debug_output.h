// OutputDebugString: there is no debugger to receive it here, so the text goes to
// standard error and, when KORDB_DEBUG_LOG names a host file, is appended to that file
// (made 0600 when missing). The text is written as given, without a line end added.
//
// Owned by the system group. Thread-safe: one lock keeps the texts of several threads
// whole; a call blocks on the writes.
#pragma once

#include "platform/win32/win_types.h"

VQWIN_API void OutputDebugStringA(const char* text);
VQWIN_API void OutputDebugStringW(LPCWSTR text);
