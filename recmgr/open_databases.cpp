/*
 * Keeps one array of pointers to the open database objects and two counts in each object: opens,
 * and uses by cursors. RecmgrOpenOrShareDatabase finds or makes an object and raises its open
 * count; RecmgrCloseDatabase lowers it and unregisters the object at zero. Whichever of the last
 * close and the last release comes later deletes the object. Both counts change only under the
 * registry lock, which RecmgrOpenDatabasesStart must have made first.
 */
#include "recmgr/open_databases.h"

#include <strings.h>

#include <memory>
#include <new>

#include "platform/win32/critical_section.h"
#include "recmgr/handle_table.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

CRITICAL_SECTION registryLock;
RecmgrArray* registry = nullptr;

constexpr int32_t kRegistryRoom = 4;

// Scoped, so each return path, early failures included, leaves the critical section.
class RegistryLock {
 public:
  RegistryLock() { EnterCriticalSection(&registryLock); }
  ~RegistryLock() { LeaveCriticalSection(&registryLock); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

CRecmgrDatabase* at(int32_t index) {
  CRecmgrDatabase* database = nullptr;
  return RecmgrArrayGetAt(registry, &database, index) == 0 ? database : nullptr;
}

// An object opens may share: a plain name (neither "DefaultDB" nor empty) equal to the
// text in any letters, with the same OEM bit.
CRecmgrDatabase* shared(const char* text, bool oem) {
  // Needs an existing array, which the opening creates beforehand. Empty names are skipped, so an
  // empty text never shares an object.
  for (int32_t i = 0, n = RecmgrArrayCount(registry); i < n; ++i) {
    CRecmgrDatabase* database = at(i);
    if (!database || database->defaultDb() || database->oemFlag() != oem) continue;
    const char* name = database->GetName();
    if (name && *name && strcasecmp(name, text) == 0) return database;
  }
  return nullptr;
}

// The array exists only while it has entries; the next open makes a new one.
void dropEmpty() {
  if (registry && RecmgrArrayCount(registry) == 0) {
    RecmgrArrayDestroy(registry);
    registry = nullptr;
  }
}

}  // namespace

void RecmgrOpenDatabasesStart() { InitializeCriticalSection(&registryLock); }

void RecmgrOpenDatabasesEnd() { DeleteCriticalSection(&registryLock); }

int32_t RecmgrOpenOrShareDatabase(const CSession& session, const char* server, const char* database, int32_t openMode,
                                  CRecmgrDatabase** out) {
  *out = nullptr;
  const char* text = database ? database : "";
  RegistryLock lock;
  try {
    if (!registry) registry = RecmgrArrayNew(kRegistryRoom, int32_t(sizeof(CRecmgrDatabase*)), 0, 0);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  if (!registry) return kRecmgrNoMemory;
  CRecmgrDatabase* object = shared(text, (openMode & CRecmgrDatabase::kOpenModeOem) != 0);
  if (!object) {
    std::unique_ptr<CRecmgrDatabase> made;
    try {
      made.reset(new CRecmgrDatabase(const_cast<CSession&>(session).recordCall()));
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    made->TakeSession(session);
    int32_t status = made->Open(server, text, openMode);
    if (status == 0) {
      try {
        // The object is still owned by the unique_ptr during these steps, so a failure in either
        // one frees it below.
        made->setHandle(RecmgrHandleAdd(RecmgrHandleKind::kDatabase, made.get()));
        CRecmgrDatabase* pointer = made.get();
        if (RecmgrArrayAppend(registry, &pointer) != 0) status = kRecmgrNoMemory;
      } catch (const std::bad_alloc&) {
        status = kRecmgrNoMemory;
      }
    }
    if (status != 0) {
      made.reset();
      // If this was the first open, the array made for it is empty and goes again.
      dropEmpty();
      return status;
    }
    // From here the counts decide the object's lifetime, no longer the smart pointer.
    object = made.release();
  }
  ++object->openCount();
  *out = object;
  return 0;
}

void RecmgrCloseDatabase(CRecmgrDatabase* database) {
  RegistryLock lock;
  if (database->openCount() > 0) --database->openCount();
  // With two opens, the first close stops here at 1, and the second goes on to unregister the
  // object.
  if (database->openCount() > 0) return;
  int32_t index = 0;
  // The array stores pointers, so the search compares the object's address and not its name.
  if (registry && RecmgrArrayFind(registry, &database, &index) == 0) RecmgrArrayRemoveAt(registry, index);
  dropEmpty();
  if (database->handle()) {
    RecmgrHandleRemove(database->handle(), RecmgrHandleKind::kDatabase);
    database->setHandle(0);
  }
  // A cursor still using the object keeps it alive: it is marked orphaned, can no longer be found
  // for sharing, and is deleted by the release that brings the uses to zero.
  if (database->useCount() == 0)
    delete database;
  else
    database->orphaned() = true;
}

void RecmgrHoldDatabase(CRecmgrDatabase* database) {
  RegistryLock lock;
  ++database->useCount();
}

void RecmgrReleaseDatabase(CRecmgrDatabase* database) {
  RegistryLock lock;
  if (database->useCount() > 0) --database->useCount();
  // Uses at zero are not enough: an object that is still open is not orphaned and stays.
  if (database->useCount() == 0 && database->orphaned()) delete database;
}

int32_t RecmgrOpenDatabaseCount() {
  RegistryLock lock;
  return registry ? RecmgrArrayCount(registry) : 0;
}
