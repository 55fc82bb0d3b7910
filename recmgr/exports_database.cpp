// The database exports: each turns its 32-bit database handle back into the database
// object through the handle table (a handle that is not a live database answers
// -1010); RovaOpenDatabase splits its text and reaches the session.
#include <cstring>

#include "recmgr/export_barrier.h"
#include "recmgr/handle_table.h"
#include "recmgr/open_database_text.h"
#include "recmgr/path_resolver.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

// The kind given to the lookup is what makes the cast from void* valid. A session's or a table's
// handle carries another kind and gives null here, as do 0 and a handle already removed.
CRecmgrDatabase* databaseOf(uint32_t handle) {
  return static_cast<CRecmgrDatabase*>(RecmgrHandleFind(handle, RecmgrHandleKind::kDatabase));
}

// Copying by memcpy asks no alignment of the slot and writes exactly 4 bytes; whatever the caller
// keeps behind them stays as it was.
void putHandle(void* slot, uint32_t handle) { std::memcpy(slot, &handle, sizeof handle); }

}  // namespace

RECMGR_API int32_t RovaOpenDatabase(uint32_t session, const char* name, void* databaseSlot, int32_t openMode,
                                    const char* user, const char* password) {
  return RecmgrExportBarrier([&]() -> int32_t {
    auto* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
    if (!s) return kRecmgrBadSessionHandle;
    if (!databaseSlot) return kRecmgrNoHandleSlot;
    // Zeroed before the open, so a failure from here on leaves 0. That is never a live handle,
    // because the table stores the slot index plus 1.
    putHandle(databaseSlot, 0);
    IRecmgrDatabase* opened = nullptr;
    // The helper gets two callbacks, one resolving a location and one opening on the session. If
    // the second is not reached, opened stays null and the slot stays 0.
    const int32_t status = RecmgrOpenDatabaseText(
        name, [](const char* location, RecmgrResolvedLocation* result) { return RecmgrResolvePath(location, result, 0); },
        [&](const char* server, const char* database) {
          return s->OpenDatabase(server, database, openMode, &opened, user, password);
        });
    if (status == 0 && opened) putHandle(databaseSlot, static_cast<CRecmgrDatabase*>(opened)->handle());
    return status;
  });
}

RECMGR_API int32_t RovaCloseDatabase(uint32_t, uint32_t database) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CRecmgrDatabase* d = databaseOf(database);
    // The handle is only looked up here, not removed from the table as RovaEndSession does with a
    // session's.
    return d ? d->Close() : kRecmgrBadDatabaseHandle;
  });
}

RECMGR_API int32_t RovaIsDatabaseSecured(uint32_t database, uint16_t* flag) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CRecmgrDatabase* d = databaseOf(database);
    if (!d) return kRecmgrBadDatabaseHandle;
    if (!flag) return kRecmgrNoHandleSlot;
    *flag = uint16_t(uint8_t(d->IsSecured()));
    return 0;
  });
}

RECMGR_API int32_t RovaGetDatabaseTableInfo(uint32_t, uint32_t database, void* cursorInformation) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CRecmgrDatabase* d = databaseOf(database);
    if (!d) return kRecmgrBadDatabaseHandle;
    if (!cursorInformation) return kRecmgrNoHandleSlot;
    return d->GetTableList(cursorInformation);
  });
}

RECMGR_API int32_t RovaGetTableInfo(uint32_t, uint32_t database, char* buffer) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CRecmgrDatabase* d = databaseOf(database);
    if (!d) return kRecmgrBadDatabaseHandle;
    if (!buffer) return kRecmgrNoHandleSlot;
    // The answer overwrites the name's start: the name goes first.
    char name[CRecmgrDatabase::kSequenceNameChars + 1] = {};
    // The array has one character more than strncpy may fill and starts zeroed, so a name of the
    // full kSequenceNameChars is still terminated.
    std::strncpy(name, buffer, CRecmgrDatabase::kSequenceNameChars);
    uint32_t compareHandle = 0;
    const int32_t status = d->GetTableInfo(name, &compareHandle);
    // On a failure the buffer still holds the caller's name. On success its first 4 bytes become
    // the handle.
    if (status == 0) putHandle(buffer, compareHandle);
    return status;
  });
}

RECMGR_API int32_t RovaDeleteTable(uint32_t session, uint32_t database, const char* name) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // The session is checked first, so two bad handles together answer kRecmgrBadSessionHandle.
    auto* s = static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
    if (!s) return kRecmgrBadSessionHandle;
    CRecmgrDatabase* d = databaseOf(database);
    if (!d) return kRecmgrBadDatabaseHandle;
    return d->DeleteTable(s, name, 0);
  });
}
