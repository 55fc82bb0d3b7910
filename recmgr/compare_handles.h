// Compare handles: the 32-bit values that name a string comparison. 0 compares bytes,
// 1 without regard to case; every other value names a loaded 265-byte collating
// sequence from a process-wide table, which the database object's collating cache
// fills. A value that names no loaded sequence finds nothing, so no caller's number is
// ever read as an address. Thread-safe: one short lock guards the table.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kRecmgrCompareBinary = 0;
inline constexpr uint32_t kRecmgrCompareNoCase = 1;
inline constexpr size_t kRecmgrSequenceBytes = 265;

// Keeps a copy of `sequence` (265 bytes) and answers its compare handle (2 or more);
// throws std::bad_alloc without memory.
uint32_t RecmgrCompareHandleAdd(const uint8_t* sequence);
// Forgets a sequence; an unknown handle changes nothing.
void RecmgrCompareHandleRemove(uint32_t handle);
// Copies the sequence of `handle` into `sequence` (265 bytes); false when none is loaded.
bool RecmgrCompareHandleCopy(uint32_t handle, uint8_t* sequence);
// The library's end: forgets every sequence and frees the table.
void RecmgrCompareHandlesFree();
