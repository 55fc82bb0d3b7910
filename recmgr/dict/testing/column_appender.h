// Columns of a new table for the table tests, placed as adding a column will place
// them: made by MakeColumn, at the record length under construction (after an
// indicator byte when the column is nullable), the record length grown past them.
#pragma once

#include "recmgr/dict/testing/column_fixture.h"

class CTableInfo;

namespace recmgr::testing {

// Appends a column of that shape (its offset is set here) to the entry's columns; the
// entry's collections must be made. The column, owned by the entry's list.
CColumnInfo* AppendColumn(CTableInfo* entry, ColumnShape shape);

}  // namespace recmgr::testing
