/*
 * Goes through UTF-16 and back, which leaves U+FFFD for malformed bytes.
 */
#include "platform/notepad/viewer_text.h"

#include "platform/win32/utf.h"

namespace notepad {

std::string viewer_text(std::string_view bytes) { return vqwin::to_utf8_replacing(vqwin::to_utf16(bytes)); }

}  // namespace notepad
