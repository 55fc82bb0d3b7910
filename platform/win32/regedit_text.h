// REGEDIT4 text of registry keys: export of a key with everything below it, and import.
//
// The text is 8-bit in the ANSI code page, which is UTF-8 here; a lone surrogate in a
// name or text is written as its 3-byte form (utf.h's to_wtf8 and from_wtf8), so that
// every name and value survives export and import unchanged. Invalid bytes read as
// U+FFFD. Lines end with LF (CR LF is read too).
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\T]          a key (made when missing on import)
//   @="default value"                        REG_SZ; "\\" and "\"" are the escapes
//   "N"=dword:00000007                       REG_DWORD of 4 bytes
//   "B"=hex:01,02,ff                         REG_BINARY
//   "E"=hex(2):25,50,00                      other types by number; the bytes of text
//   "M"=hex(7):61,00,62,00,00                types (1, 2, 7) are their 8-bit text
//   "Q"=hex(b):07,00,00,00,00,00,00,00       with the terminators
//   "X"=-                                    deletes the value (import only)
//   [-HKEY_CURRENT_USER\SOFTWARE\Old]        deletes the key and all below it (import only)
//
// A key or value name with a line break (CR or LF) cannot be written at all: export
// leaves such a value out, and such a key with everything below it, and names them.
// A REG_SZ that is no plain line of text (an inner zero, a CR or LF, a lone surrogate,
// no single terminator) is written as hex(1). Long hex lists continue on the next line
// after a trailing "\". Lines starting with ";" are comments.
//
// Works through the Reg* functions, so it is as thread-safe as they are; may block
// while another process writes the store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/registry.h"

namespace vqwin {

// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKLM, HKCU, HKCR, in any case.
bool parse_root_name(std::string_view name, HKEY& root);
// The long name, or null for a key that is no predefined root.
const char* root_name(HKEY root);

// A short text for a registry error number ("not found (2)").
std::string describe_registry_error(LSTATUS status);

// Why REGEDIT4 text cannot hold `name` as a key or value name, or "" when it can.
std::string regedit4_name_problem(std::u16string_view name);

// A name for a message: UTF-8, with CR and LF shown as <CR> and <LF>.
std::string shown_name(std::u16string_view name);

// Appends the key `path` below `root` ("" for the whole hive), with its values and
// everything below it, to `text` as REGEDIT4. Names are written in the case they are
// stored in. Each key or value whose name REGEDIT4 cannot write is left out and told
// in `left_out` (one line each), the call still succeeding. On failure `error` says why.
LSTATUS export_regedit4(HKEY root, std::u16string_view path, std::string& text, std::vector<std::string>& left_out,
                        std::string& error);

// Applies REGEDIT4 text, all of it or nothing: in one transaction of the store, undone
// when a line fails. On failure `error` gives the line and the reason.
LSTATUS import_regedit4(std::string_view text, std::string& error);

}  // namespace vqwin
