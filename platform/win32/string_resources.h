// LoadString: the main program's string table. Programs here carry no resources, so
// the table is the file "<program>.strings" beside the program (UTF-8 lines
// "id<TAB>text"; other lines, and every line after the first of an id, are ignored),
// read on first use and kept for the process. Tests register a table in its place.
//
// Owned by the process group. Thread-safe (one lock guards the tables); the first call
// blocks on reading the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

using HINSTANCE = HMODULE;

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The text of `id` in the table of `instance` (null or the main program's handle; other
// modules have none), copied into `buffer` of `max` units (cut to max - 1 and
// terminated); the units copied. With max 0 (W form only), *buffer receives a pointer
// to the kept read-only text, which is not terminated. 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND for an id the table lacks, ERROR_INVALID_PARAMETER for
// a null buffer.
VQWIN_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max);
// As LoadStringW in UTF-8, `max` counting bytes; a cut never splits a character.
VQWIN_API int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int max);

namespace vqwin {

using StringTable = std::map<UINT, std::u16string>;

// The table a strings file's text holds.
StringTable parse_string_table(std::string_view text);

// Makes `text` (a strings file's form) the main program's table, in place of its file.
void register_program_strings(std::string_view text);

}  // namespace vqwin
