// Bad input: any bytes as a statement's text. No crash, and the positions are -1 or
// inside the text, the start never after the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/sql/where_clause_locator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  int32_t start = 0, end = 0;
  const bool result = vlsql::DetermineWhereClause(sql, start, end);
  if ((start == -1) != (end == -1)) std::abort();
  if (start != -1 && (start < 1 || end > int64_t(size) || start > end)) std::abort();
  if (!result && start != -1) std::abort();  // a statement refused has no condition
  return 0;
}
