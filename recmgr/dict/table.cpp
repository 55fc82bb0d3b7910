/*
 * Ties a cursor's handle to its lifetime: what TakeHandle registers, the destructor removes, and
 * Close deletes the object, which must not be used afterwards.
 */
#include "recmgr/dict/table.h"

#include <cstring>

#include "recmgr/handle_table.h"

CTable::~CTable() {
  if (m_handle) RecmgrHandleRemove(m_handle, RecmgrHandleKind::kCursor);
}

uint32_t CTable::TakeHandle() {
  m_handle = RecmgrHandleAdd(RecmgrHandleKind::kCursor, static_cast<IRecmgrTable*>(this));
  return m_handle;
}

int32_t CTable::Close() {
  delete this;
  return 0;
}

int32_t CTable::GetInfo(void* record) {
  const int32_t count = GetCount();
  std::memcpy(static_cast<uint8_t*>(record) + 4, &count, sizeof count);
  return 0;
}
