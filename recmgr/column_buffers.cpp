/*
 * Grows the value buffers of a table's columns and works out where each value goes in the record
 * and in which order the values are written. An insert packs the values one after another behind
 * the record. An update first settles offsets without overlap, then orders the writes, so the new
 * lengths must be set before the layout runs.
 */
#include "recmgr/column_buffers.h"

#include <algorithm>
#include <cstring>

void RecmgrColumnBuffer::Reserve(uint32_t size) {
  if (value && size <= capacity) return;
  // Capacity 100 asked for 101 grows to 150, asked for 400 to 400. The 64-bit sum cannot wrap
  // before it is capped below.
  const uint64_t grown = value ? std::max<uint64_t>(size, uint64_t(capacity) + capacity / 2) : size;
  const auto room = uint32_t(std::min<uint64_t>(grown, UINT32_MAX));
  // This may throw; the entry is still untouched here, so its old value survives.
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
  // The column pointer is what Find matches on, so it has to outlast the reset.
  CColumnInfo* keep = column;
  *this = RecmgrColumnBuffer{};
  column = keep;
}

void CColumnBuffers::Reset(const std::vector<CColumnInfo*>& columns) {
  // resize alone would keep old entries with their values. Pointers obtained from Find are invalid
  // after this.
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

void RecmgrLayOutInsertedBlobs(const std::vector<RecmgrColumnBuffer*>& entries, uint32_t recordLength) {
  // With recordLength 50 and lengths 10, null and 20, the offsets become 50, 0 and 60.
  uint32_t next = recordLength;
  int32_t order = 0;
  for (RecmgrColumnBuffer* e : entries) {
    e->writeOrder = ++order;
    if (e->null) {
      e->newLength = 0;
      e->newOffset = 0;
      continue;
    }
    if (!e->holdsValue()) e->newLength = 0;
    e->newOffset = next;
    next += e->newLength;
  }
}

namespace {

bool storedInside(const RecmgrColumnBuffer& kept, const RecmgrColumnBuffer& target) {
  if (kept.storedLength == 0 || target.newLength == 0) return false;
  const uint64_t start = kept.storedOffset, end = start + kept.storedLength;
  const uint64_t targetStart = target.newOffset, targetEnd = targetStart + target.newLength;
  // The ranges exclude their ends, so 10 to 20 and 20 to 30 do not overlap.
  return start < targetEnd && targetStart < end;
}

// Works depth first: unordered values without a buffer whose stored bytes lie in e's new range get
// their numbers before e does.
void giveOrder(const std::vector<RecmgrColumnBuffer*>& entries, RecmgrColumnBuffer* e, int32_t* order) {
  if (e->writeOrder != 0) return;
  e->writeOrder = -1;  // being ordered: a cycle ends here
  for (RecmgrColumnBuffer* other : entries)
    if (other != e && other->writeOrder == 0 && !other->holdsValue() && !other->null && storedInside(*other, *e))
      giveOrder(entries, other, order);
  e->writeOrder = ++*order;
}

}  // namespace

void RecmgrLayOutUpdatedBlobs(const std::vector<RecmgrColumnBuffer*>& entries, uint32_t recordLength) {
  if (entries.empty()) return;
  uint64_t end = recordLength;
  for (RecmgrColumnBuffer* e : entries) {
    e->writeOrder = 0;
    if (e->null) {
      e->newLength = 0;
      e->newOffset = recordLength;
    }
    // Offset 0 means not yet placed. The end moves past each placed value, and the unplaced ones
    // are appended there.
    if (e->newOffset != 0) end = std::max<uint64_t>(end, uint64_t(e->newOffset) + e->newLength);
  }
  std::vector<RecmgrColumnBuffer*> sorted = entries;
  for (RecmgrColumnBuffer* e : sorted)
    if (e->newOffset == 0) {
      e->newOffset = uint32_t(end);
      end += e->newLength;
    }
  // Stability keeps column order among equal offsets.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RecmgrColumnBuffer* a, const RecmgrColumnBuffer* b) { return a->newOffset < b->newOffset; });
  uint64_t running = std::max<uint64_t>(sorted.front()->newOffset, recordLength);
  // Pushes overlapping values back: offset 100 with length 30 followed by offset 120 moves the
  // second to 130.
  for (RecmgrColumnBuffer* e : sorted) {
    if (e->newOffset < running) e->newOffset = uint32_t(running);
    running = uint64_t(e->newOffset) + e->newLength;
  }
  int32_t order = 0;
  // Entries without a buffer come first, as a kept value's bytes are only in the stored record,
  // while buffered values can wait.
  for (RecmgrColumnBuffer* e : entries)
    if (!e->holdsValue()) giveOrder(entries, e, &order);
  for (RecmgrColumnBuffer* e : entries)
    if (e->holdsValue()) e->writeOrder = ++order;
}
