// The open-table exports: each turns its 32-bit table handle back into the open table
// through the handle table; a value that is no live table (a cursor's, a closed
// table's, a forged one) answers -1310. The two openings reach the database.
#include <cstring>

#include "recmgr/export_barrier.h"
#include "recmgr/handle_table.h"
#include "recmgr/real_table.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

// The void* goes back to IRecmgrRealTable* first and only then down to CRealTable*. A void* may be
// cast back only to the pointer type it was made from, so whoever adds a kTable handle must store
// an IRecmgrRealTable*. With several base classes the two addresses can differ, and a direct cast
// would then be wrong.
CRealTable* tableOf(uint32_t handle) {
  return static_cast<CRealTable*>(
      static_cast<IRecmgrRealTable*>(RecmgrHandleFind(handle, RecmgrHandleKind::kTable)));
}

void putHandle(void* slot, uint32_t handle) { std::memcpy(slot, &handle, sizeof handle); }

// The opening of `name` by `open`, the new table's handle into the slot (0 on failure).
template <class Open>
int32_t openInto(uint32_t session, uint32_t database, void* tableSlot, Open&& open) {
  // The order of the checks decides the answer when several arguments are bad: session, then
  // database, then slot. The slot is not written until all three have passed.
  auto* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
  if (!s) return kRecmgrBadSessionHandle;
  auto* d = static_cast<CRecmgrDatabase*>(RecmgrHandleFind(database, RecmgrHandleKind::kDatabase));
  if (!d) return kRecmgrBadDatabaseHandle;
  if (!tableSlot) return kRecmgrNoHandleSlot;
  putHandle(tableSlot, 0);
  IRecmgrRealTable* table = nullptr;
  // The caller's function supplies the one step that differs between opening and creating. It runs
  // inside the barrier that each export sets up before calling openInto.
  const int32_t status = open(*d, s, &table);
  // Both tests are needed: a success that brought no table leaves the 0 written above instead of
  // reaching through null.
  if (status == 0 && table) putHandle(tableSlot, static_cast<CRealTable*>(table)->handle());
  return status;
}

// `body` on the live table, else -1310.
template <class Body>
int32_t onTable(uint32_t handle, Body&& body) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // The lookup and the body both run inside the barrier, so the exports below need none of their
    // own.
    CRealTable* t = tableOf(handle);
    return t ? body(*t) : kRecmgrNotATable;
  });
}

}  // namespace

RECMGR_API int32_t RovaOpenTable(uint32_t session, uint32_t database, const char* name, intptr_t unused,
                                 int32_t openMode, void* tableSlot) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // Adapts the database's argument order to the one shape openInto expects; the name, mode and
    // unused value are captured from the export.
    return openInto(session, database, tableSlot, [&](CRecmgrDatabase& d, CSession* s, IRecmgrRealTable** table) {
      return d.OpenTable(s, name, unused, openMode, table);
    });
  });
}

RECMGR_API int32_t RovaCreateTable(uint32_t session, uint32_t database, const char* name, void* tableSlot) {
  return RecmgrExportBarrier([&]() -> int32_t {
    return openInto(session, database, tableSlot, [&](CRecmgrDatabase& d, CSession* s, IRecmgrRealTable** table) {
      return d.CreateTable(s, name, table, 0);
    });
  });
}

// The unnamed first parameter is never looked up, here or in the exports below, so a bad session
// handle does not make them fail; only the table handle counts.
RECMGR_API int32_t RovaSetTableIndex(uint32_t, uint32_t table, const char* indexName) {
  return onTable(table, [&](CRealTable& t) { return t.SetIndex(indexName); });
}

RECMGR_API int32_t RovaGetBookmark(uint32_t, uint32_t table, void* bookmark, intptr_t, int32_t* length) {
  return onTable(table, [&](CRealTable& t) -> int32_t {
    if (!bookmark || !length) return kRecmgrNoHandleSlot;
    // The bookmark is made in two steps: the position is read into this local array, then
    // MakeBookmark turns it into the caller's form. The caller's bookmark memory is not passed to
    // the first step.
    uint8_t position[kRecmgrPositionSize];
    // GetPosition is given the caller's length place, and the value there is replaced by the
    // bookmark's size just after. On a failure here the replacement does not happen, so the length
    // means nothing to the caller.
    if (const int32_t status = t.GetPosition(position, sizeof position, length)) return status;
    *length = kRecmgrBookmarkSize;
    return t.MakeBookmark(position, bookmark);
  });
}

RECMGR_API int32_t RovaGotoBookmark(uint32_t, uint32_t table, const void* bookmark, int32_t length) {
  return onTable(table, [&](CRealTable& t) { return t.GotoBookmark(bookmark, length); });
}

RECMGR_API int32_t RovaRefreshCurRecord(uint32_t table) {
  return onTable(table, [&](CRealTable& t) { return t.RefreshCurRecord(); });
}

RECMGR_API int32_t RovaInitUpdate(uint32_t, uint32_t table, int32_t mode) {
  // This file keeps no state between starting an update, setting columns and ending it; anything
  // pending belongs to the table object, so the calls must use the same table handle.
  return onTable(table, [&](CRealTable& t) { return t.InitUpdate(mode); });
}

RECMGR_API int32_t RovaSetColumn(uint32_t, uint32_t table, int32_t column, const void* data, int32_t length,
                                 int32_t piece, int32_t nullFlag, int32_t offset) {
  return onTable(table, [&](CRealTable& t) {
    // The last argument, 0 here, is 1 in RovaTruncateBlob and tells the two uses of SetColumn
    // apart. The cast keeps the bits, so a column of -1 arrives as 4294967295.
    return t.SetColumn(uint32_t(column), data, length, piece, nullFlag, offset, 0);
  });
}

RECMGR_API int32_t RovaTruncateBlob(uint32_t table, int32_t column, int32_t length) {
  // The new length travels in the offset's place, with no data and a data length of 0: cutting to
  // 100 passes offset 100 and a last argument of 1.
  return onTable(table, [&](CRealTable& t) { return t.SetColumn(uint32_t(column), nullptr, 0, 0, 0, length, 1); });
}

RECMGR_API int32_t RovaGetBlobSize(uint32_t table, int32_t column, int32_t* size) {
  return onTable(table, [&](CRealTable& t) { return t.GetBlobSize(uint32_t(column), size); });
}

RECMGR_API int32_t RovaUpdateRecord(uint32_t, uint32_t table) {
  return onTable(table, [&](CRealTable& t) { return t.UpdateRecord(); });
}

RECMGR_API int32_t RovaCancelUpdate(uint32_t, uint32_t table) {
  return onTable(table, [&](CRealTable& t) { return t.CancelUpdate(); });
}

RECMGR_API int32_t RovaDeleteRecord(uint32_t, uint32_t table) {
  return onTable(table, [&](CRealTable& t) { return t.DeleteRecord(); });
}

// The table handle comes first in this export, but second in those with an unnamed first
// parameter. A session handle passed in its place is of another kind and answers kRecmgrNotATable.
RECMGR_API int32_t RovaFindPercentage(uint32_t table, int32_t* percentage) {
  return onTable(table, [&](CRealTable& t) { return t.FindPercentage(percentage); });
}

RECMGR_API int32_t RovaGetByPercentage(uint32_t table, int32_t percentage) {
  return onTable(table, [&](CRealTable& t) { return t.GetByPercentage(percentage); });
}

RECMGR_API int32_t RovaGetRecordCount(uint32_t table, int32_t* count) {
  return onTable(table, [&](CRealTable& t) { return t.GetRecordCount(count); });
}

RECMGR_API int32_t RovaGetTableColumnInfo(uint32_t, uint32_t table, void* cursorInformation) {
  return onTable(table, [&](CRealTable& t) { return t.GetColumnInfo(cursorInformation); });
}

RECMGR_API int32_t RovaGetTableIndexInfo(uint32_t, uint32_t table, const char* indexName, void* cursorInformation) {
  return onTable(table, [&](CRealTable& t) { return t.GetIndexInfo(indexName, cursorInformation); });
}
