// What the text viewer shows of a file's bytes: the UTF-8 text, each byte sequence that
// is not UTF-8 shown as U+FFFD. Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace notepad {

std::string viewer_text(std::string_view bytes);

}  // namespace notepad
