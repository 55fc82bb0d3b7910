// Fuzz entry for the strings file: any bytes as a program's table. Every entry must come
// out of a line of the text, and a look-up of each must copy within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win32/windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vqwin::StringTable table = vqwin::parse_string_table(text);
  if (table.size() > size) std::abort();
  vqwin::register_program_strings(text);
  for (const auto& [id, entry] : table) {
    char buffer[16];
    int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
    if (n < 0 || n >= int(sizeof buffer) || buffer[n] != 0) std::abort();
  }
  return 0;
}
