/*
 * Turns a data type name into its numeric code by scanning a constant table from the top. The
 * overload for the string class wraps its characters and length in a view and forwards; the view
 * overload compares and writes the result. The table is a compile-time constant, so no set-up call
 * is needed.
 */
#include "copybook/xml/type_names.h"

#include <string_view>

namespace {

struct TypeName {
  std::u16string_view name;
  int32_t code;
};

// In the order the look-up compares them.
constexpr TypeName kTypeNames[] = {
    {u"AUTOINC(2)", 1},
    {u"AUTOINC(4)", 2},
    {u"BFLOAT(4)", 3},
    {u"BFLOAT(8)", 4},
    {u"BLOB", 5},
    {u"STRING", 6},
    {u"CLOB", 7},
    {u"CURRENCY", 8},
    {u"DATE", 9},
    {u"DECIMAL", 10},
    {u"FLOAT(4)", 11},
    {u"FLOAT(8)", 12},
    {u"INTEGER(1)", 13},
    {u"INTEGER(2)", 14},
    {u"INTEGER(4)", 15},
    {u"INTEGER(8)", 16},
    {u"NUMERIC", 17},
    {u"NUMERICSA", 18},
    {u"NUMERICSTS", 19},
    {u"TIME", 20},
    {u"TIMESTAMP", 21},
    {u"UNSIGNED(1) BINARY", 22},
    {u"UNSIGNED(2) BINARY", 23},
    {u"UNSIGNED(4) BINARY", 24},
    {u"UNSIGNED(8) BINARY", 25},
    {u"ZSTRING", 26},
    {u"LOGICAL", 27},
    {u"LVAR", 7},
    {u"NOTE", 7},
    {u"LSTRING", 26},
    {u"GUID", 28},
    {u"DATETIME", 29},
    {u"NUMERICSLB", 30},
    {u"NUMERICSLS", 31},
    {u"NUMERICSTB", 32},
};

}  // namespace

void lookUpTypeName(const vq::String& name, int32_t& code) {
  lookUpTypeName(std::u16string_view(name.getData(), static_cast<size_t>(name.getLength())), code);
}

// A miss leaves the loop without a write, so a caller that must notice one presets `code` to a
// value outside the table, such as 0.
void lookUpTypeName(std::u16string_view name, int32_t& code) {
  for (const TypeName& entry : kTypeNames) {
    if (name == entry.name) {
      code = entry.code;
      return;
    }
  }
}
