// Any bytes parse as a file, and every section and key the parse lists reads back
// through the same lookups the registry view and the setup library use: a name finds
// the file's first section of that name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vqwin::OdbcIniData parsed = vqwin::parse_odbc_ini(text);
  for (const auto& section : parsed.sections) {
    const vqwin::OdbcIniSection* found = parsed.find(section.name);
    const vqwin::OdbcIniSection* first = &section;
    for (const auto& s : parsed.sections) {
      if (vqwin::iequals_ascii(s.name, section.name)) {
        first = &s;
        break;
      }
    }
    if (found != first) std::abort();
    for (const auto& entry : section.entries) {
      // The first section of a name answers; its keys must all be found there.
      if (found == &section && !found->find(entry.key)) std::abort();
    }
  }
  return 0;
}
