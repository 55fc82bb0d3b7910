// Conversions between the ANSI and the OEM code page. Both are UTF-8 here, so each
// copies its text unchanged (source and destination may be the same buffer).
//
// Owned by the system group. Thread-safe; never block.
#pragma once

#include "platform/win32/win_types.h"

// Copies the terminated text; FALSE for a null argument.
VQWIN_API BOOL CharToOemA(const char* source, char* destination);
VQWIN_API BOOL OemToCharA(const char* source, char* destination);
// Copies `length` bytes; FALSE for a null argument.
VQWIN_API BOOL CharToOemBuffA(const char* source, char* destination, DWORD length);
VQWIN_API BOOL OemToCharBuffA(const char* source, char* destination, DWORD length);
