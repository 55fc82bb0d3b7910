// Bad input: both catalogue cursors driven by random steps. The input's first byte
// gives the number of tables (0 to 7) listed beside the dictionary's three, each
// named from the input; then every four bytes are one step: which cursor, a move (a
// restart or a step) or a column read, the column number (-2 to 29) and the buffer
// length (0 to 40). Each buffer is a heap block of exactly that length, so a write past
// it shows under the sanitizers; a text read is terminated within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/types.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/fuzz_library.h"

namespace {

// An X$File row of `name` (blank-padded) with `flags`.
void addTable(CTables& tables, const char* name, size_t length, uint16_t id, uint8_t flags) {
  uint8_t row[kXFileRowSize] = {};
  row[0] = uint8_t(id);
  std::memset(row + 2, ' ', CTableInfo::kNameChars);
  std::memcpy(row + 2, name, length < CTableInfo::kNameChars ? length : CTableInfo::kNameChars);
  row[86] = flags;
  tables.AddFromRow(row, sizeof row);
}

void step(IRecmgrTable* cursor, bool types, const uint8_t* at) {
  if ((at[0] & 0x2) == 0) {
    const int32_t status = cursor->Move(at[1] & 1 ? kRecmgrMoveRestart : at[1], 0, 0);
    if (status != 0 && status != kRecmgrNoFurtherEntry) std::abort();
    return;
  }
  const int32_t column = int32_t(at[2] % 32) - 2;
  const int32_t length = at[3] % 41;
  std::unique_ptr<char[]> buffer(new char[size_t(length)]);
  int32_t returned = -1;
  const int32_t status = cursor->RetrieveColumn(column, buffer.get(), length, &returned, 0);
  if (status != 0 && status != kRecmgrValueCut && status != kRecmgrNoFurtherEntry) std::abort();
  if (returned > length) std::abort();
  const bool text = types ? column == 2 || column == 8 : column == 9;
  if (text && status != kRecmgrNoFurtherEntry && length > 0 && std::memchr(buffer.get(), 0, size_t(length)) == nullptr)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static recmgr::testing::FuzzLibrary setting;
  (void)setting;
  if (size == 0) return 0;
  CRecmgrDatabase database;
  database.listSlot(DatabaseList::Tables) = RecmgrNewElementList(false);
  auto* tables = new CTables(&database);
  addTable(*tables, "X$File", 6, 1, kXFileDictionaryTable);
  addTable(*tables, "X$Field", 7, 2, kXFileDictionaryTable);
  addTable(*tables, "X$Index", 7, 3, kXFileDictionaryTable);
  size_t at = 1;
  for (int n = data[0] % 8; n > 0 && at + 20 <= size; --n, at += 20)
    addTable(*tables, reinterpret_cast<const char*>(data + at), 20, uint16_t(at), 0);
  auto* types = new CTypes((data[0] & 0x80) != 0, nullptr);
  for (; at + 4 <= size; at += 4) {
    const bool onTypes = (data[at] & 1) != 0;
    step(onTypes ? static_cast<IRecmgrTable*>(types) : tables, onTypes, data + at);
  }
  tables->Close();
  types->Close();
  return 0;
}
