#include "components/sql/vlodbc.h"

#include "platform/vcl/classes/string_list.h"

namespace vlsql {

const char* const SQL_Data_Type[13] = {"Unknown", "Char",   "Numeric",  "Decimal", "Integer", "SQLSMALLINT", "Float",
                                       "Real",    "Double", "Datetime", "_10",     "_11",     "Varchar"};

void CharSetToList(const char16_t* buffer, int32_t count, vcl::TStringList* list) {
  list->Clear();
  if (buffer == nullptr || count < 0) return;
  vcl::String gathered;
  for (int32_t i = 0; i <= count; ++i) {
    if (buffer[i] != u'\0') {
      gathered += buffer[i];
      continue;
    }
    list->Add(gathered);
    gathered.clear();
    // The list ends at a second NUL; the unit after the last one read is not looked at.
    if (i == count || buffer[i + 1] == u'\0') return;
  }
}

vcl::String errDescript(int16_t) { return {}; }

}  // namespace vlsql
