// The cursor exports: each turns its 32-bit cursor handle back into the cursor through
// the handle table (a value that is no live cursor answers -1310) and forwards to the
// cursor contract, whatever the cursor's kind.
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/export_barrier.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

IRecmgrTable* cursorOf(uint32_t handle) {
  return static_cast<IRecmgrTable*>(RecmgrHandleFind(handle, RecmgrHandleKind::kCursor));
}

}  // namespace

RECMGR_API int32_t RovaCloseTable(uint32_t, uint32_t cursor) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // The handle goes first: a close racing this one finds none.
    auto* c = static_cast<IRecmgrTable*>(RecmgrHandleRemove(cursor, RecmgrHandleKind::kCursor));
    return c ? c->Close() : kRecmgrNotATable;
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
