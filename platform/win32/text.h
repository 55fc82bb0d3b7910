// Text conversion and wide-string helpers of the stand-in: code pages, lstr* and Char*.
//
// Owned by the system group. The ANSI and OEM code pages are UTF-8 whatever the C
// locale is, so CP_ACP, CP_OEMCP and CP_UTF8 all convert UTF-8 <-> UTF-16; any other
// code page fails with ERROR_INVALID_PARAMETER. Case mapping covers the BMP through a
// private C.UTF-8 locale object (never the process locale), ASCII always exactly.
// Callers own every buffer. Thread-safe; no call blocks.
//
// lstrcmpW and lstrcmpiW compare by UTF-16 unit (after simple case mapping for the
// second), not by Windows' linguistic word sort. CompareStringW orders by the units'
// simple upper-case mapping; without NORM_IGNORECASE, texts equal under it are ordered
// at their first differing unit, lower case first, as Windows' word sort orders letters.
// No linguistic collation: the locale is not consulted.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

constexpr DWORD NORM_IGNORECASE = 0x00000001;

// CompareStringW results (0 is failure).
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Both answer 65001.
VQWIN_API UINT GetACP();
VQWIN_API UINT GetOEMCP();

// A negative source length means null-terminated (the counts then include the
// terminator); an output size of 0 asks for the size needed. Flags other than
// MB_ERR_INVALID_CHARS (WC_ERR_INVALID_CHARS) give ERROR_INVALID_FLAGS, as Windows
// does for UTF-8. Without the flag, invalid UTF-8 and unpaired surrogates become
// U+FFFD; with it they fail with ERROR_NO_UNICODE_TRANSLATION.
VQWIN_API int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes,
                                  LPWSTR dest, int dest_units);
// default_char and used_default_char must be null (UTF-8 has no default character).
VQWIN_API int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_units,
                                  LPSTR dest, int dest_bytes, LPCSTR default_char,
                                  BOOL* used_default_char);

// Null counts as the empty text (lstrlenW gives 0; null sorts before any text).
VQWIN_API int lstrlenW(LPCWSTR text);
VQWIN_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
VQWIN_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// When the high bits of the pointer are 0, its low 16 bits are one character and the
// answer carries the mapped character the same way; otherwise the text is mapped in
// place and the pointer returned.
VQWIN_API LPWSTR CharUpperW(LPWSTR text);
VQWIN_API LPWSTR CharLowerW(LPWSTR text);
// Maps `length` units in place; answers the number of units processed.
VQWIN_API DWORD CharUpperBuffW(LPWSTR text, DWORD length);
VQWIN_API DWORD CharLowerBuffW(LPWSTR text, DWORD length);

// The locale is ignored. A negative length means null-terminated. A null text with a
// non-zero length fails with ERROR_INVALID_PARAMETER, flags other than NORM_IGNORECASE
// with ERROR_INVALID_FLAGS; success leaves the last error alone.
VQWIN_API int CompareStringW(LCID locale, DWORD flags, LPCWSTR text1, int length1, LPCWSTR text2, int length2);
