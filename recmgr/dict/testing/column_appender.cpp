/*
 * Builds a column at the end of a table entry's record under construction and moves the record
 * length past it.
 */
#include "recmgr/dict/testing/column_appender.h"

#include <gtest/gtest.h>

#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"

namespace recmgr::testing {

CColumnInfo* AppendColumn(CTableInfo* entry, ColumnShape shape) {
  // Without a format mark, a nullable column starts one byte later: at record length 10 it lies at
  // 11, and a size of 4 makes the new length 15.
  const bool indicator = (shape.flags & kColumnNullable) && !entry->formatMark();
  const uint32_t at = entry->recordLength() + (indicator ? 1 : 0);
  shape.offset = uint16_t(at);
  std::unique_ptr<CColumnInfo> column = MakeColumn(entry, shape);
  EXPECT_EQ(entry->columnsCollection()->Add(column.get()), 0);
  if (column->IsVariable()) entry->setVariableColumns(true);
  // A note or lvar column leaves the record length as it was.
  if (!column->IsNoteOrLvar()) entry->setRecordLength(at + shape.size);
  return column.release();
}

}  // namespace recmgr::testing
