// UTF-8 <-> UTF-16 conversion shared by every stand-in group.
//
// The stand-in's ANSI and OEM code pages are UTF-8. The plain conversions are strict
// about surrogates: an unpaired surrogate in UTF-16 has no UTF-8 form. Invalid UTF-8 is
// decoded to U+FFFD, one per bad sequence. Two variants serve texts that must not
// fail: one replaces an unpaired surrogate, one keeps it (WTF-8 style). One encoder and
// one decoder serve them all. Thread-safe, no allocation beyond results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace vqwin {

// Length of a null-terminated wide text.
size_t wide_length(const WCHAR* text);

// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string to_utf16(std::string_view text);

// True when to_utf16 decodes `text` without substituting U+FFFD (RFC 3629 UTF-8).
bool is_valid_utf8(std::string_view text);

// UTF-16 to UTF-8 with each unpaired surrogate written as U+FFFD (EF BF BD), for
// texts that must be shown whatever they hold (message boxes, logs).
std::string to_utf8_replacing(std::u16string_view text);

// WTF-8 style, for texts that must come back unchanged (REGEDIT4 files): as to_utf8,
// but an unpaired surrogate is written as its 3-byte form; and as to_utf16, but such
// a form decodes to the surrogate again (two of them to the pair they make).
std::string to_wtf8(std::u16string_view text);
std::u16string from_wtf8(std::string_view text);

// Null-safe forms for API arguments (null gives the empty text).
inline std::u16string_view wide_view(const WCHAR* text) {
  return text ? std::u16string_view(text, wide_length(text)) : std::u16string_view();
}

// Copies `text` with its terminator into `buffer` of `capacity` units when it fits.
// Returns the length without the terminator when it fits, else the units needed
// including the terminator (the usual Windows "size needed" answer).
DWORD copy_out(std::u16string_view text, WCHAR* buffer, DWORD capacity, bool& fits);

// ASCII-only case folding, as the stand-in compares key, value and file names.
WCHAR ascii_lower(WCHAR c);
bool iequals_ascii(std::u16string_view a, std::u16string_view b);
bool iequals_ascii(std::string_view a, std::string_view b);
bool iends_with_ascii(std::u16string_view text, std::u16string_view suffix);
std::string lower_ascii(std::string_view text);

}  // namespace vqwin
