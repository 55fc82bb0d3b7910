// Breaking a text into lines that fit a width, as a static control's text is laid out:
// greedily at the last break that fits, where a break lies after a space or beside a
// wide (East Asian) character, never before closing punctuation such as "。". A piece
// without a break that is wider than the width stays whole on its line.
//
// A plain function over values; thread-safe.
#pragma once

#include <functional>
#include <string>

namespace vlbackupgui {

// `text` (UTF-8) with "\n" between its lines; `measure` answers the width of one line.
// The spaces at a break are dropped.
std::string wrap_to_width(const std::string& text, int width, const std::function<int(const std::string&)>& measure);

}  // namespace vlbackupgui
