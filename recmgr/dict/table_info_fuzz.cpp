// Bad input: random X$File rows of 0 to 200 bytes (no terminators, runs of 0x00 and
// 0xFF) through the row-to-entry mapping. Each row sits in a buffer of exactly its
// length, so a read past it shows under the sanitizers; the names stay within their
// widths and terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/dict/table_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = size < 200 ? size : 200;
  std::unique_ptr<uint8_t[]> row(new uint8_t[length ? length : 1]);
  if (length) std::memcpy(row.get(), data, length);
  CTableInfo* entry = CTableInfo::FromRow(nullptr, row.get(), length);
  if (std::strlen(entry->name()) > CTableInfo::kNameChars) std::abort();
  if (std::strlen(entry->location()) > CTableInfo::kLocationChars) std::abort();
  size_t wide = 0;
  while (entry->wideName()[wide] != 0) ++wide;
  if (wide > CTableInfo::kNameChars) std::abort();
  if (length >= 2 && entry->tableId() != (row[0] | row[1] << 8)) std::abort();
  delete entry;
  return 0;
}
