// What a dataset reads from its own SELECT text: the one table it reads and the order
// it asks for.
//
// GetTableNameFromSQL answers the name after FROM when exactly one table follows (no
// list, no JOIN, no sub-query), without its quotes (a qualified name keeps its dots),
// else "". GetIndexForOrderBy answers a new index definition (the caller frees it)
// whose Fields are the ORDER BY names joined with ";" (a qualifier dropped, a column
// number naming the dataset's field of that place) and whose DescFields are those
// marked DESC; nil without ORDER BY or when an item is not a plain name. Words in
// quotes or parentheses are never the keywords looked for. Thread-safe.
#pragma once

#include <string_view>

#include "platform/vcl/rtl/types.h"

namespace vcl {

class TDataSet;
class TIndexDef;

String GetTableNameFromSQL(std::u16string_view sql);
TIndexDef* GetIndexForOrderBy(std::u16string_view sql, TDataSet* data_set);

}  // namespace vcl
