// Fuzz entry for SQL texts as a user or a stored query gives them: the bytes are UTF-16
// code units (little-endian pairs, so lone surrogates and NULs occur). ParseSQL must
// give the same text with and without making the parameters, and never a longer one;
// the table name and the ORDER BY index of the same text must come out or raise one
// of the framework's exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/vcl/db/index_defs.h"
#include "platform/vcl/db/params.h"
#include "platform/vcl/db/sql_text.h"
#include "platform/vcl/rtl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vcl;
  String text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  Scoped<TParams> params(New<TParams>(nullptr));
  try {
    const String made = params->ParseSQL(text, true);
    const String plain = params->ParseSQL(text, false);
    if (made != plain || made.size() > text.size()) std::abort();
    for (int32_t i = 0; i < params->Count(); ++i) {
      if (params->Items(i)->Name().empty()) std::abort();
    }
    const String table = GetTableNameFromSQL(text);
    if (table.size() > text.size()) std::abort();
    Scoped<TIndexDef> index(GetIndexForOrderBy(text, nullptr));
  } catch (const Exception&) {
  }
  return 0;
}
