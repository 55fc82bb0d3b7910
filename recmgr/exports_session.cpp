// The session exports: each turns its 32-bit session handle back into the session
// through the handle table (a handle that is not a live session answers -1104) and
// forwards to one operation of IRecmgrSession.
#include <cstring>

#include "recmgr/export_barrier.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

enum : int32_t { kTransactBegin = 3, kTransactCommit = 4, kTransactRollback = 5, kTransactBeginToo = 6 };

constexpr uint32_t kApplicationSession = 4;

CSession* sessionOf(uint32_t handle) {
  return static_cast<CSession*>(RecmgrHandleFind(handle, RecmgrHandleKind::kSession));
}

// The handle goes into the first 4 bytes of the caller's slot; later calls pass back
// those 32 bits.
void putHandle(void* slot, uint32_t handle) { std::memcpy(slot, &handle, sizeof handle); }

}  // namespace

RECMGR_API int32_t RovaBeginSession(void* sessionSlot, const char* user, const char* password, const char* third) {
  if (!sessionSlot) return kRecmgrNoHandleSlot;
  return RecmgrExportBarrier([&]() -> int32_t {
    // Zeroed before the session is made, so a caller that ignores the status still holds no live
    // handle after a failure.
    putHandle(sessionSlot, 0);
    CSession* session = nullptr;
    // A failed creation returns before anything is added to the handle table, so there is nothing
    // to undo.
    if (int32_t status = CSession::Create(user, password, third, kApplicationSession, &session); status != 0) {
      return status;
    }
    // Adding a handle can throw for lack of memory or of free slots. The new session would then
    // have no handle through which the caller could end it, so it is ended here.
    try {
      putHandle(sessionSlot, RecmgrHandleAdd(RecmgrHandleKind::kSession, session));
    } catch (const std::bad_alloc&) {
      session->EndSession();
      return kRecmgrNoMemory;
    }
    return 0;
  });
}

RECMGR_API int32_t RovaEndSession(uint32_t session) {
  return RecmgrExportBarrier([&]() -> int32_t {
    // Removal comes before the ending and happens under the table's lock. Of two calls with the
    // same handle only one gets the object; the other answers kRecmgrBadSessionHandle, and no
    // later lookup finds a session that is being ended.
    auto* s = static_cast<CSession*>(RecmgrHandleRemove(session, RecmgrHandleKind::kSession));
    return s ? s->EndSession() : kRecmgrBadSessionHandle;
  });
}

RECMGR_API int32_t RovaSetSessionOption(uint32_t session, int32_t kind, intptr_t value, intptr_t fourth) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CSession* s = sessionOf(session);
    return s ? s->SetOption(kind, value, fourth) : kRecmgrBadSessionHandle;
  });
}

RECMGR_API int32_t RovaSetTransact(uint32_t session, int32_t code, const char* savepoint) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CSession* s = sessionOf(session);
    if (!s) return kRecmgrBadSessionHandle;
    // Codes 3 and 6 both begin, 4 commits and 5 rolls back. Any other code, say 7, answers 0 and
    // does nothing, but only on a live session, since the handle is checked first.
    switch (code) {
      case kTransactBegin:
      case kTransactBeginToo: return s->BeginTransaction(savepoint);
      case kTransactCommit: return s->CommitTransaction(savepoint);
      case kTransactRollback: return s->RollbackTransaction(savepoint);
      default: return 0;
    }
  });
}

RECMGR_API int32_t RovaGetTypeCatalogInfo(uint32_t session, intptr_t, void* cursorInformation) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CSession* s = sessionOf(session);
    if (!s) return kRecmgrBadSessionHandle;
    if (!cursorInformation) return kRecmgrNoHandleSlot;
    return s->GetTypeCatalogInfo(cursorInformation);
  });
}

RECMGR_API int32_t RovaStringCompare(uint32_t session, const char* text1, const void*, int32_t mode,
                                     const char* text2, const void*, const void*, int32_t* result) {
  return RecmgrExportBarrier([&]() -> int32_t {
    CSession* s = sessionOf(session);
    // The unnamed pointers are not passed on; only the two texts, the mode and the result place
    // reach the session.
    return s ? s->StringCompare(text1, mode, text2, result) : kRecmgrBadSessionHandle;
  });
}
