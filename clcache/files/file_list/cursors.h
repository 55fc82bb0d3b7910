// Cursor records: one per open of a file by a client, from two handle pools (handles
// above 0xFFFF for interface versions above 0x700, 16-bit handles below), counted by
// references: CursorCreate and CursorFind take one, CursorRelease drops one, and the
// last frees the record. The cursor-pool mutex guards the pools; the counts are
// atomic, taken again only under it.
#pragma once

#include <cstdint>

#include "clcache/request/cursor_record.h"

class VcdeFileList;
struct VcdeRequestFrame;

// VcdeCursor's state flags.
inline constexpr uint8_t kCursorOpen = 0x1;
inline constexpr uint8_t kCursorCompatibleLocks = 0x2;  // the open's extra flag: its locks are compatible
// The handle's place in the position part (position-block byte 90).
inline constexpr size_t kCursorHandleAt = 52;

// The pool's record: the cursor, then what the list keeps of it.
struct VcdeCursorRecord {
  VcdeCursor cursor;  // first: a cursor's address is its record's
  uint32_t handle;
  int32_t references;  // through std::atomic_ref
  int32_t openMode;
  uint64_t openTime;        // engine clock, ms
  char16_t* tableName;      // copy of the request's wide table name, or null
  uint8_t codeFiveMark;     // the open came with code -5
  uint8_t countedLocal;     // counted in the engine's local opens
  void* pendingRequest;     // a request held for the cursor, freed with it
};

inline VcdeCursorRecord* CursorRecordOf(VcdeCursor* cursor) { return reinterpret_cast<VcdeCursorRecord*>(cursor); }

// A zeroed cursor with one reference and its handle, or null when its pool has none.
VcdeCursor* CursorCreate(VcdeFileList& list, VcdeRequestFrame& frame);
// The cursor of `handle` with one reference more, or null.
VcdeCursor* CursorFind(VcdeFileList& list, uint32_t handle);
void CursorRelease(VcdeFileList& list, VcdeCursor* cursor);
uint32_t CursorHandle(const VcdeCursor* cursor);
