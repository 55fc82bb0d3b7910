// Conversions between String (UTF-16) and AnsiString (8-bit text in the ANSI code
// page, which is UTF-8 here).
//
// Neither conversion fails: an unpaired surrogate and every invalid UTF-8 sequence
// become U+FFFD. Limits on 8-bit texts count bytes; CutAnsi keeps them to whole
// characters. Thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

AnsiString ToAnsi(std::u16string_view text);
String FromAnsi(std::string_view text);

// `text` cut to at most `max_bytes` bytes. A character that the cut would split is
// dropped whole, so that the rest does not read back as U+FFFD; invalid bytes are cut
// as single bytes.
AnsiString CutAnsi(std::string_view text, size_t max_bytes);

}  // namespace vcl
