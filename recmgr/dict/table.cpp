#include "recmgr/dict/table.h"

#include <cstring>

int32_t CTable::Close() {
  delete this;
  return 0;
}

int32_t CTable::GetInfo(void* record) {
  const int32_t count = GetCount();
  std::memcpy(static_cast<uint8_t*>(record) + 4, &count, sizeof count);
  return 0;
}
