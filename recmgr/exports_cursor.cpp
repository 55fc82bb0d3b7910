// The cursor exports: each turns its 32-bit cursor or table handle back into the
// cursor contract through the handle table (a value that is neither a live cursor nor
// a live open table answers -1310) and forwards to it, whatever the cursor's kind.
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/export_barrier.h"
#include "recmgr/handle_table.h"
#include "recmgr/recmgr_real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

IRecmgrTable* cursorOf(uint32_t handle) {
  if (void* cursor = RecmgrHandleFind(handle, RecmgrHandleKind::kCursor)) return static_cast<IRecmgrTable*>(cursor);
  return static_cast<IRecmgrRealTable*>(RecmgrHandleFind(handle, RecmgrHandleKind::kTable));
}

}  // namespace

RECMGR_API int32_t RovaCloseTable(uint32_t, uint32_t cursor) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // The handle goes first: a close racing this one finds none.
    if (void* c = RecmgrHandleRemove(cursor, RecmgrHandleKind::kCursor)) return static_cast<IRecmgrTable*>(c)->Close();
    if (void* t = RecmgrHandleRemove(cursor, RecmgrHandleKind::kTable)) return static_cast<IRecmgrRealTable*>(t)->Close();
    return kRecmgrNotATable;
  });
}

RECMGR_API int32_t RovaMove(uint32_t, uint32_t cursor, uint32_t code, intptr_t) {
  return RecmgrExportBarrier([&]() -> int32_t {
    IRecmgrTable* c = cursorOf(cursor);
    return c ? c->Move(code, 0, 0) : kRecmgrNotATable;
  });
}

RECMGR_API int32_t RovaRetrieveColumn(uint32_t, uint32_t cursor, int32_t column, void* buffer, int32_t bufferLength,
                                      int32_t* length, intptr_t part) {
  return RecmgrExportBarrier([&]() -> int32_t {
    IRecmgrTable* c = cursorOf(cursor);
    return c ? c->RetrieveColumn(column, buffer, bufferLength, length, part) : kRecmgrNotATable;
  });
}
