// Bad input: random X$Field rows through the columns catalogue's row mapping, the
// derived values and its cursor. The input's first byte chooses the format mark (bit
// 0) and the number of rows (bits 1-4); each row is a length byte (0 to 40) and that
// many bytes of any type, size, offset and decimals. Then every four bytes are one
// step: a move (a restart or a step), a column read with a column number (0 to 40) and
// a buffer length (0 to 40) in a heap block of exactly that length, a description of
// the current row, or a removal or nullable change by a row's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/fuzz_library.h"

namespace {

void read(CColumns& columns, const uint8_t* at) {
  const int32_t column = at[1] % 41;
  const int32_t length = at[2] % 41;
  std::unique_ptr<char[]> buffer(new char[size_t(length)]);
  int32_t returned = -1;
  const int32_t status = columns.RetrieveColumn(column, buffer.get(), length, &returned, 0);
  if (status != 0 && status != kRecmgrValueCut && status != kRecmgrNoFurtherEntry) std::abort();
  if (returned > length) std::abort();
  if (column == 16 && status != kRecmgrNoFurtherEntry && length > 0 &&
      std::memchr(buffer.get(), 0, size_t(length)) == nullptr)
    std::abort();
}

void step(CColumns& columns, const uint8_t* at) {
  switch (at[0] % 5) {
    case 0: {
      const int32_t status = columns.Move(at[1] & 1 ? kRecmgrMoveRestart : 1, 0, 0);
      if (status != 0 && status != kRecmgrNoFurtherEntry) std::abort();
      return;
    }
    case 1: return read(columns, at);
    case 2: {
      char name[CColumnInfo::kNameChars + 1];
      uint8_t description[CColumns::kDescriptionSize];
      columns.DescribeColumn(name, description);
      return;
    }
    case 3:
    case 4: {
      const CColumnInfo* column = columns.GetAt(at[1] % (columns.GetCount() + 1));
      if (column == nullptr) return;
      if (at[0] % 5 == 4) {
        columns.MakeColumnNullable(nullptr, column->secondName());
        return;
      }
      char name[CColumnInfo::kNameChars + 1];
      std::memcpy(name, column->name(), sizeof name);
      // Names may repeat: the removal takes the first of the name, as the find does.
      CColumnInfo* first = columns.FindByName(name);
      if (columns.RemoveColumn(name) == 0) delete first;
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static recmgr::testing::FuzzLibrary setting;
  (void)setting;
  if (size == 0) return 0;
  uint8_t fileRow[kXFileRowSize] = {4};
  fileRow[86] = data[0] & 1 ? 0 : kXFileWrittenByLibrary;
  std::unique_ptr<CTableInfo> entry(CTableInfo::FromRow(nullptr, fileRow, sizeof fileRow));
  entry->columnsSlot() = RecmgrNewElementList(false);
  CColumns columns(entry.get(), nullptr);
  size_t at = 1;
  for (int n = (data[0] >> 1) % 16; n > 0 && at < size; --n) {
    const size_t length = std::min<size_t>(data[at] % 41, size - at - 1);
    if (columns.AddFromRow(data + at + 1, length) != 0) std::abort();
    if (const CColumnInfo* column = columns.GetAt(columns.GetCount() - 1)) {
      column->TypeCode(nullptr);
      column->Length(nullptr);
      column->Precision(nullptr);
      column->ReportedFlags();
    }
    at += 1 + length;
  }
  for (; at + 4 <= size; at += 4) step(columns, data + at);
  return 0;
}
