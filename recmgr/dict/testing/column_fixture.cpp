#include "recmgr/dict/testing/column_fixture.h"

#include "recmgr/dict/testing/bare_client.h"

namespace recmgr::testing {

uint16_t WriteFieldRows(const std::vector<RecmgrFieldRow>& rows, const std::string& path) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint16_t status = 0;
  for (const RecmgrFieldRow& values : rows) {
    uint8_t row[kXFieldRowSize];
    RecmgrPackFieldRow(values, row);
    uint32_t length = sizeof row;
    if ((status = bare.callKey(kBareInsert, row, &length, sizeof row, Row{}, 0)) != 0) break;
  }
  bare.close();
  return status;
}

uint16_t ClearFieldRows(const std::string& path) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint8_t row[kXFieldRowSize];
  uint16_t status = 0;
  for (;;) {
    uint32_t length = sizeof row;
    status = bare.callKey(kBareGetFirst, row, &length, sizeof row, Row{}, 0);
    if (status != 0) break;
    length = 0;
    if ((status = bare.callKey(kBareDelete, nullptr, &length, 0, Row{}, 0)) != 0) break;
  }
  bare.close();
  return status == 9 ? 0 : status;
}

std::unique_ptr<CColumnInfo> MakeColumn(CTableInfo* owner, const ColumnShape& shape) {
  uint8_t row[kXFieldRowSize];
  RecmgrPackFieldRow({shape.id, 0, shape.name, shape.type, shape.offset, shape.size, shape.decimals, shape.flags},
                     row);
  std::unique_ptr<CColumnInfo> column(CColumnInfo::FromRow(owner, row, sizeof row));
  if (shape.nullMode >= 0) column->setNullMode(shape.nullMode);
  column->setDefaultValue(shape.defaultValue);
  column->setCollatingSequence(shape.sequence);
  column->setSecondName(shape.secondName);
  column->setSortRule(shape.sortRule);
  return column;
}

}  // namespace recmgr::testing
