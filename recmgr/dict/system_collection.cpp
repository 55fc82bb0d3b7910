/*
 * Implements the base of the dictionary collections: a cursor over a list of element pointers,
 * loaded from a data file that is opened on demand. The list and the file sit in slots that the
 * collection is handed, so several collections can share them, and a slot is set to null whenever
 * its object goes. A change to the list is bracketed by BeginChange and EndChange, which decide
 * from a snapshot which elements to delete. A free function inserts rows under the next unused
 * 16-bit id.
 */
#include "recmgr/dict/system_collection.h"

#include <new>

#include "platform/vcde/owner_name_scramble.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr int32_t kListRoom = 10;

CSystemInfo* elementAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return RecmgrArrayGetAt(list, &element, index) == 0 ? element : nullptr;
}

}  // namespace

// Folds only ASCII letters, whatever the locale: "Id" equals "ID", but bytes above 0x7F must match
// exactly. Neither name may be null.
bool RecmgrSameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = uint8_t(x + 32);
    if (y >= 'A' && y <= 'Z') y = uint8_t(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

RecmgrArray* RecmgrNewElementList(bool unique) {
  try {
    return RecmgrArrayNew(kListRoom, int32_t(sizeof(CSystemInfo*)), unique ? 1 : 0, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The lock covers the search only. The list keeps its element, so the returned pointer lasts no
// longer than that element stays undeleted.
CSystemInfo* RecmgrFindByName(RecmgrArray* list, const char* name) {
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CSystemInfo* element = elementAt(list, i);
    if (element && RecmgrSameName(element->name(), name)) return element;
  }
  return nullptr;
}

CSystemInfo* RecmgrFindById(RecmgrArray* list, uint16_t id) {
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CSystemInfo* element = elementAt(list, i);
    if (element && element->tableId() == id) return element;
  }
  return nullptr;
}

// The list stores the pointer, not a copy of the element. On failure the element is not deleted
// and remains the caller's to free.
int32_t RecmgrAddElement(RecmgrArray* list, CSystemInfo* element) {
  if (list == nullptr) return kRecmgrNoMemory;
  try {
    return RecmgrArrayAppend(list, &element) == 0 ? 0 : kRecmgrNoMemory;
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
}

CSystem::CSystem(int32_t kind, CRecmgrDatabase* database, RecmgrArray** listSlot, CTvrnFile** fileSlot)
    : CTable(kind, database), m_listSlot(listSlot), m_fileSlot(fileSlot) {}

// Only the collection that created the list destroys it. Both calls here free arrays of pointers
// and leave the elements themselves alone.
CSystem::~CSystem() {
  if (m_snapshot) RecmgrArrayDestroy(m_snapshot);
  if (m_createdList && *m_listSlot) {
    RecmgrArrayDestroy(*m_listSlot);
    *m_listSlot = nullptr;
  }
}

// The position counts from 1, with 0 before the first row. With two rows, a restart gives 1, the
// next call 2, and a third parks the position at 3 and reports the end. An empty list reports the
// end on the restart itself.
int32_t CSystem::Move(uint32_t code, intptr_t, intptr_t) {
  if (code == kRecmgrMoveRestart) m_position = 0;
  const int32_t count = GetCount();
  if (m_position < count) {
    ++m_position;
    return 0;
  }
  m_position = count + 1;
  return kRecmgrNoFurtherEntry;
}

int32_t CSystem::RetrieveColumn(int32_t, void*, int32_t, int32_t*, intptr_t) { return 0; }

int32_t CSystem::GetCount() { return *m_listSlot ? RecmgrArrayCount(*m_listSlot) : 0; }

int32_t CSystem::OpenDdf(const char* fileName) {
  if (*m_listSlot == nullptr) {
    *m_listSlot = RecmgrNewElementList(false);
    if (*m_listSlot == nullptr) return kRecmgrNoMemory;
    m_createdList = true;
  }
  // A file already in the slot is reused, so only the load is repeated.
  if (*m_fileSlot != nullptr) return Load();
  CRecmgrDatabase* db = database();
  CSession* session = db->transactionSession();
  char* path = db->MakeDataPath(fileName);
  if (path == nullptr) return kRecmgrNoMemory;
  int32_t status;
  try {
    *m_fileSlot = new CTvrnFile(db->recordCall());
    CTvrnFile* file = *m_fileSlot;
    file->Init(session->clientRecord());
    char owner[vcde::kOwnerNameAreaBytes] = {};
    status = RecmgrFileStatus(file->QueryFile(path, owner, nullptr));
    if (status == 0) {
      CTvrnFile::TrimRight(owner, vcde::kOwnerNameBytes);
      // A blank owner name is passed on as null, meaning that the file has none.
      const char* ownerName = owner[0] ? owner : nullptr;
      if (!TvrnSupportsUri())
        status = file->Open(nullptr, path, "", "", "", "", 0, ownerName);
      else if (db->defaultDb())
        status = file->OpenPath("", path, "", "", 0, ownerName);
      else
        status = file->Open("", path, db->databaseUser(), db->databasePassword(), db->loginUser(),
                            db->loginPassword(), 0, ownerName);
      status = RecmgrFileStatus(status);
    }
  } catch (const std::bad_alloc&) {
    status = kRecmgrNoMemory;
  }
  RecmgrRelease(path);
  if (status != 0) {
    // The slot is still null if creating the file object ran out of memory. Emptying it after a
    // failure lets a later call try the open again; the list stays.
    if (*m_fileSlot) {
      (*m_fileSlot)->Close();
      delete *m_fileSlot;
      *m_fileSlot = nullptr;
    }
    return status;
  }
  return Load();
}

// The object is deleted and the slot emptied even when closing reports an error, so a second call
// finds nothing to do and answers 0.
int32_t CSystem::CloseDdf() {
  CTvrnFile* file = *m_fileSlot;
  if (file == nullptr) return 0;
  const int32_t status = RecmgrFileStatus(file->Close());
  delete file;
  *m_fileSlot = nullptr;
  return status;
}

int32_t CSystem::Load() { return 0; }

// The snapshot holds the same pointers as the list, not copies. Until EndChange, an element taken
// off the list must therefore not be deleted. A snapshot left from an earlier call is replaced
// only once the new one is complete.
int32_t CSystem::BeginChange() {
  RecmgrArray* list = *m_listSlot;
  RecmgrArray* snapshot = RecmgrNewElementList(true);
  if (snapshot == nullptr) return kRecmgrNoMemory;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CSystemInfo* element = elementAt(list, i);
    if (RecmgrAddElement(snapshot, element) != 0) {
      RecmgrArrayDestroy(snapshot);
      return kRecmgrNoMemory;
    }
  }
  if (m_snapshot) RecmgrArrayDestroy(m_snapshot);
  m_snapshot = snapshot;
  return 0;
}

// Deletes the elements found on one side only. If the snapshot holds A and B and the list now A
// and C, success deletes B and keeps the list, while failure deletes C and puts the snapshot in
// the list's slot.
int32_t CSystem::EndChange(int32_t status) {
  if (m_snapshot == nullptr) return status;
  RecmgrArray* list = *m_listSlot;
  // The side that goes: on failure the current list (less what the snapshot also
  // holds), on success the snapshot (less what the list still holds).
  RecmgrArray* going = status != 0 ? list : m_snapshot;
  RecmgrArray* staying = status != 0 ? m_snapshot : list;
  {
    RecmgrListLock lock(list);
    for (int32_t i = 0, n = RecmgrArrayCount(going); i < n; ++i) {
      CSystemInfo* element = elementAt(going, i);
      int32_t at = 0;
      if (element && RecmgrArrayFind(staying, &element, &at) != 0) delete element;
    }
    if (status != 0) *m_listSlot = m_snapshot;
  }
  // The lock must be released first, because on failure the array destroyed here is the locked
  // list itself.
  RecmgrArrayDestroy(going);
  m_snapshot = nullptr;
  return status;
}

void CSystem::ReleaseElements() {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  // Going backwards keeps the remaining indexes valid while entries are removed.
  for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i) {
    delete elementAt(list, i);
    RecmgrArrayRemoveAt(list, i);
  }
}

// Frees the elements and the list for every sharer of the slot, then ends the cursor. Close
// destroys this object, so it must come last.
void CSystem::Release() {
  if (*m_listSlot) {
    ReleaseElements();
    RecmgrArrayDestroy(*m_listSlot);
    *m_listSlot = nullptr;
  }
  m_createdList = false;
  Close();
}

namespace {

constexpr uint16_t kEngineDuplicateKey = 5;
constexpr uint32_t kMostIdTries = 65535;
constexpr uint16_t kProbeRoom = 512;

void putId(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

// Writes the id into the first two bytes of `row`, low byte first, so the row must have room for
// it. `id` is set even when the insert fails, but not when reading the last row does.
int32_t RecmgrInsertNewRow(CTvrnFile& file, uint8_t* row, uint16_t length, uint16_t* id) {
  uint8_t probe[kProbeRoom] = {};
  int32_t status = file.GetLast(probe, kProbeRoom, 0, 0);
  uint16_t next = 0;
  // A short buffer is good enough, as only the id at the front is needed. An empty file leaves 0,
  // so its first row gets id 1.
  if (status == 0 || status == kEngineDataBufferShort)
    next = uint16_t(probe[0] | probe[1] << 8);
  else if (status != kEngineEndOfFile)
    return RecmgrFileStatus(status);
  for (uint32_t tries = 0; tries < kMostIdTries; ++tries) {
    // After 0xFFFF the ids start again at 1 and 0 is never given; 65535 tries thus cover each
    // possible id once.
    next = next == 0xFFFF ? 1 : uint16_t(next + 1);
    putId(row, next);
    status = file.Insert(row, length, 0);
    if (status != kEngineDuplicateKey) break;
    // A duplicate on another key (a name) would refuse every id: the id's own row tells.
    uint8_t key[2];
    putId(key, next);
    const int32_t read = file.GetEqual(probe, kProbeRoom, key, sizeof key, 0, 0);
    // No row has this id, so another key caused the duplicate; that status is returned instead of
    // trying further ids.
    if (read == kEngineKeyNotFound) break;
    if (read != 0 && read != kEngineDataBufferShort) {
      status = read;
      break;
    }
  }
  *id = next;
  return RecmgrFileStatus(status);
}
