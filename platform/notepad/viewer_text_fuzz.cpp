// Bytes of a file the viewer shows: whatever they are, the text shown is UTF-8, and a
// file that is UTF-8 already is shown as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/notepad/viewer_text.h"
#include "platform/win32/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string shown = notepad::viewer_text(bytes);
  if (!vqwin::is_valid_utf8(shown)) std::abort();
  if (vqwin::is_valid_utf8(bytes) && shown != bytes) std::abort();
  return 0;
}
