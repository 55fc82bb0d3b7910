// FormatMsgId: a KeldMgr message as printed text (UTF-8).
//
// The table is the Japanese one when the system's language is 1041, else the English
// one. Inserts %1!s! to %9!s! take that value (UTF-16, written as UTF-8; a missing value
// inserts nothing), %n is a line break, %0 drops the final line break that every other
// message gets. An id of 53 or more, or a text of more than 32 pieces, gives
// "IERR: FormatMsgId(). msgId=<id> LastError=<the last error's English system text>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

namespace keld::mgr {

std::string FormatMsgId(uint32_t id, const std::vector<std::u16string>& values = {});

// The system text of `error` in `language` (0: the user's), cut at its first carriage
// return; empty when there is none.
std::u16string SystemText(DWORD error, WORD language = 0);

}  // namespace keld::mgr
