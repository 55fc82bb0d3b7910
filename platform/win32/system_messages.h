// The system's message texts (FormatMessageW from the system) and its language ids.
//
// The texts exist for the errors the service manager and its programs report, in
// English (1033) and Japanese (1041), each ending CR LF. Language 0 is the user's
// default; any other id answers as 1033. The user's and the system's language follow
// the locale of messages (LC_ALL, else LC_MESSAGES, else LANG): 1041 when it begins
// with "ja", else 1033, read at each call. Thread-safe.
#pragma once

#include <cstdarg>
#include <optional>
#include <string_view>

#include "platform/win32/win_types.h"

using LANGID = WORD;
using HLOCAL = void*;

constexpr LANGID kLangEnglish = 1033;
constexpr LANGID kLangJapanese = 1041;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;

namespace vqwin {

// The text of system message `id` in `language` (0: the user's), or nullopt.
std::optional<std::u16string_view> system_message(DWORD id, LANGID language);

}  // namespace vqwin

// FROM_SYSTEM only (with IGNORE_INSERTS; no inserts are taken): the text's length in
// units without its terminator, or 0 with the last error set (317 for an unknown
// number, 122 for a short buffer, 87 for other sources). With ALLOCATE_BUFFER
// `buffer` is a WCHAR** that gets a block LocalFree releases.
VQWIN_API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPWSTR buffer,
                               DWORD size, va_list* arguments);
// Releases a block FormatMessageW allocated: null.
VQWIN_API HLOCAL LocalFree(HLOCAL memory);
VQWIN_API LANGID GetSystemDefaultLangID();
VQWIN_API LANGID GetUserDefaultLangID();
