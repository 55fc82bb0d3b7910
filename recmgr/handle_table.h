// The process-wide table of the handles that cross the exports: non-zero 32-bit values
// (a slot index and a generation), never addresses, each with its kind. A handle that
// was never given, was removed, or is of another kind finds nothing, so an export never
// reaches an object through a stale or forged value.
//
// Layout of a handle: bits 0-19 the slot index plus 1, bits 20-31 the slot's
// generation, moved on whenever the slot is freed. Slots live in chunks that only the
// library's end frees. Thread-safe: adding and removing take one short lock; lookups
// take none.
#pragma once

#include <cstdint>

enum class RecmgrHandleKind : uint8_t { kNone = 0, kSession, kDatabase, kTable, kCursor, kColumn };

// A new handle for `object`; throws std::bad_alloc without memory or free slots.
uint32_t RecmgrHandleAdd(RecmgrHandleKind kind, void* object);
// The object of a live handle of `kind`, else null.
void* RecmgrHandleFind(uint32_t handle, RecmgrHandleKind kind);
// Ends a live handle of `kind` and answers its object; null (nothing changed) otherwise.
void* RecmgrHandleRemove(uint32_t handle, RecmgrHandleKind kind);
// The library's end: frees every chunk, so the table is empty as before the first add.
// Every handle is gone then; no other thread may use the table meanwhile.
void RecmgrHandleTableFree();
