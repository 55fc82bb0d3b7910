// CColumnBuffers: an open table's column buffers, one entry per column of the table,
// in column order: the long value being written (or read back while an update is
// going on), the type-21 descriptor as found when the update began and the one to be
// written, and the null flags. A value buffer grows to at least one and a half times
// its capacity, so that a value written in many pieces is copied few times.
//
// Used by its table's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "recmgr/recmgr_allocated.h"

class CColumnInfo;

struct RecmgrColumnBuffer {
  CColumnInfo* column = nullptr;
  int32_t writeOrder = 0;
  RecmgrBuffer value;
  uint32_t capacity = 0;
  uint32_t storedLength = 0;
  uint32_t storedOffset = 0;
  uint8_t storedNull = 0;
  uint32_t newLength = 0;
  uint32_t newOffset = 0;
  uint8_t null = 0;

  bool holdsValue() const { return value != nullptr; }
  uint8_t* data() { return value.get(); }
  // Room for at least `size` bytes, the bytes held kept and the rest cleared; throws
  // std::bad_alloc.
  void Reserve(uint32_t size);
  // Null flag 1, the value dropped, new length and offset 0.
  void MarkNull();
  // The value dropped and every field but the column cleared.
  void Clear();
};

// The places and write orders of an insert's type-21 values, in column order: each
// value that has a buffer takes the next free offset from `recordLength` on; a null
// value or one without buffer has length 0 (a null one offset 0 too).
void RecmgrLayOutInsertedBlobs(const std::vector<RecmgrColumnBuffer*>& entries, uint32_t recordLength);
// The same for an update: values kept without buffer only move; no two ranges
// overlap, and a kept value whose stored bytes lie where another value goes is given
// an earlier write order, so it moves away before its old place is written.
void RecmgrLayOutUpdatedBlobs(const std::vector<RecmgrColumnBuffer*>& entries, uint32_t recordLength);

class CColumnBuffers {
 public:
  // One entry for each of `columns`, cleared.
  void Reset(const std::vector<CColumnInfo*>& columns);
  // Drops every value and clears every entry.
  void ClearAll();
  // The entry of `column`, or null for a column the table does not have.
  RecmgrColumnBuffer* Find(const CColumnInfo* column);
  std::vector<RecmgrColumnBuffer>& entries() { return m_entries; }

 private:
  std::vector<RecmgrColumnBuffer> m_entries;
};
