/*
 * Prepares raw table files and in-memory columns for the catalogue tests. Field values are packed
 * into row images and inserted through a BareClient; MakeEntryCollections then loads an entry's
 * attributes, columns and key segments in that order. The row writers stop at the first failing
 * status but still close the file they opened.
 */
#include "recmgr/dict/testing/column_fixture.h"

#include <algorithm>

#include "recmgr/dict/attributes.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/bare_client.h"
#include "recmgr/status_codes.h"

namespace recmgr::testing {

uint16_t WriteRawRows(const std::string& path, const std::vector<Row>& rows) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint16_t status = 0;
  // Taken by value because the request wants a writable data pointer; the caller's rows stay
  // unchanged.
  for (Row row : rows) {
    uint32_t length = uint32_t(row.size());
    if ((status = bare.callKey(kBareInsert, row.data(), &length, length, Row{}, 0)) != 0) break;
  }
  bare.close();
  return status;
}

uint16_t WriteFieldRows(const std::vector<RecmgrFieldRow>& rows, const std::string& path) {
  std::vector<Row> packed;
  for (const RecmgrFieldRow& values : rows) {
    Row row(kXFieldRowSize);
    RecmgrPackFieldRow(values, row.data());
    packed.push_back(row);
  }
  return WriteRawRows(path, packed);
}

uint16_t MakeDataFile(const std::string& path, uint16_t recordLength) {
  BareClient bare;
  Row spec(16);
  // Low byte first: a record length of 300 (0x012C) is stored as 2C 01.
  spec[0] = uint8_t(recordLength);
  spec[1] = uint8_t(recordLength >> 8);
  // High byte of the page size 512, which is 2; the low byte before it stays 0.
  spec[3] = 512 >> 8;
  uint32_t length = uint32_t(spec.size());
  return bare.call(kBareCreate, spec.data(), &length, length, path, 0);
}

Row AttribRow(uint16_t id, char type, const Row& data, size_t length) {
  // Data is never cut: a length smaller than head plus data is overridden, and a larger one leaves
  // zeros at the end.
  Row row(std::max(length, kXAttribRowHead + data.size()));
  row[0] = uint8_t(id);
  row[1] = uint8_t(id >> 8);
  row[2] = uint8_t(type);
  row[3] = uint8_t(data.size());
  row[4] = uint8_t(data.size() >> 8);
  std::copy(data.begin(), data.end(), row.begin() + kXAttribRowHead);
  return row;
}

Row SequenceRecord(const std::string& name) {
  Row record(265);
  record[0] = kSequenceKindAlternate;
  std::copy_n(name.begin(), std::min<size_t>(name.size(), kSequenceNameChars), record.begin() + 1);
  // The weights start at byte 9, one per character value: 'b' (98) stores 66, the value of 'B', at
  // byte 107.
  for (int c = 0; c < 256; ++c) record[9 + c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  return record;
}

int32_t MakeEntryCollections(CTableInfo* entry, CSession* session) {
  auto* attributes = new CAttrib(entry);
  // Attached before the open, so an entry whose attrib.ddf is missing still has a catalogue
  // object.
  entry->setAttributes(attributes);
  int32_t status = attributes->OpenDdf("attrib.ddf");
  // A missing file (the engine's 12, mapped) is an entry without attributes.
  if (status != 0 && status != RecmgrMapStatus(12)) return status;
  auto* columns = new CColumns(entry, session);
  entry->setColumnsCollection(columns);
  if ((status = columns->Open()) != 0) return status;
  // Needed only while the key segments load. A missing index.ddf counts as a table without any,
  // hence the mapping to 0 below.
  CIndexes indexes(entry, session, nullptr);
  status = indexes.Open();
  return status == RecmgrMapStatus(12) ? 0 : status;
}

uint16_t ClearFieldRows(const std::string& path) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint8_t row[kXFieldRowSize];
  uint16_t status = 0;
  // Each pass gets the first row, which sets the position the delete acts on, so the next get
  // finds the row after it. The loop has no other exit than a nonzero status; 9, from a get that
  // finds no row left, is the normal end and is returned as 0.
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
  // A negative mode keeps what FromRow derived from the row's flags and type.
  if (shape.nullMode >= 0) column->setNullMode(shape.nullMode);
  column->setDefaultValue(shape.defaultValue);
  column->setCollatingSequence(shape.sequence);
  column->setSecondName(shape.secondName);
  column->setSortRule(shape.sortRule);
  return column;
}

}  // namespace recmgr::testing
