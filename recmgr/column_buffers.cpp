#include "recmgr/column_buffers.h"

#include <algorithm>
#include <cstring>

void RecmgrColumnBuffer::Reserve(uint32_t size) {
  if (value && size <= capacity) return;
  const uint64_t grown = value ? std::max<uint64_t>(size, uint64_t(capacity) + capacity / 2) : size;
  const auto room = uint32_t(std::min<uint64_t>(grown, UINT32_MAX));
  RecmgrBuffer next = RecmgrMakeBuffer(std::max<uint32_t>(room, 1));
  const uint32_t kept = value ? capacity : 0;
  if (kept) std::memcpy(next.get(), value.get(), kept);
  std::memset(next.get() + kept, 0, std::max<uint32_t>(room, 1) - kept);
  value = std::move(next);
  capacity = room;
}

void RecmgrColumnBuffer::MarkNull() {
  null = 1;
  value.reset();
  capacity = 0;
  newLength = 0;
  newOffset = 0;
}

void RecmgrColumnBuffer::Clear() {
  CColumnInfo* keep = column;
  *this = RecmgrColumnBuffer{};
  column = keep;
}

void CColumnBuffers::Reset(const std::vector<CColumnInfo*>& columns) {
  m_entries.clear();
  m_entries.resize(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) m_entries[i].column = columns[i];
}

void CColumnBuffers::ClearAll() {
  for (RecmgrColumnBuffer& entry : m_entries) entry.Clear();
}

RecmgrColumnBuffer* CColumnBuffers::Find(const CColumnInfo* column) {
  for (RecmgrColumnBuffer& entry : m_entries)
    if (entry.column == column) return &entry;
  return nullptr;
}
