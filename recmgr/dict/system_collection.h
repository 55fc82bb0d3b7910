// CSystem: the base of every dictionary collection. It caches the rows of one
// dictionary file as elements (CSystemInfo) in a locked list whose slot lives in the
// owning database or table entry, so that several collection objects share one cached
// list, and reaches the file through the database's slot for it, so that all
// collections over one file share one open file.
//
// Element lists are locked arrays of 8-byte element references (room 10); every walk,
// find, snapshot and release holds the list lock. BeginChange takes a snapshot of the
// list and EndChange keeps or restores it, so that the cached rows follow a change's
// outcome. Find by name compares as strcasecmp in the "C" locale.
//
// Owner names are advisory: OpenDdf asks the engine for a file's owner name and opens
// with it, as any client of the engine can. They keep honest clients apart; they are no
// access control.
//
// A collection object is used by one thread at a time; the lists it shares may be
// walked from several. Record-manager calls on a shared file are not serialised here:
// callers that need it hold the database lock.
#pragma once

#include <cstdint>

#include "platform/win32/critical_section.h"
#include "recmgr/dict/system_info.h"
#include "recmgr/dict/table.h"
#include "recmgr/recmgr_array.h"

class CRecmgrDatabase;
class CTvrnFile;

// Equal names without regard to case, as in the "C" locale, whatever locale the
// process runs in: every name compare of the catalogue.
bool RecmgrSameName(const char* a, const char* b);
// A new element list: room 10, 8-byte references, duplicates as asked; null without
// memory.
RecmgrArray* RecmgrNewElementList(bool unique);
// Under the list's lock: the first element named `name` without regard to case.
CSystemInfo* RecmgrFindByName(RecmgrArray* list, const char* name);
// Under the list's lock: the first element of table id `id`.
CSystemInfo* RecmgrFindById(RecmgrArray* list, uint16_t id);
// Appends an element reference; 0 or -1011.
int32_t RecmgrAddElement(RecmgrArray* list, CSystemInfo* element);

// Holds a list's lock for a scope; no list, no lock.
class RecmgrListLock {
 public:
  explicit RecmgrListLock(RecmgrArray* list) : m_list(list) {
    if (m_list) RecmgrArrayLock(m_list);
  }
  ~RecmgrListLock() {
    if (m_list) RecmgrArrayUnlock(m_list);
  }
  RecmgrListLock(const RecmgrListLock&) = delete;
  RecmgrListLock& operator=(const RecmgrListLock&) = delete;

 private:
  RecmgrArray* m_list;
};

// Inserts a dictionary row (`length` bytes) whose first two bytes are its key-0 id,
// with the id after the last one in key 0 order (none: 1; after 0xFFFF comes 1): while
// the insert answers a duplicate, a get equal on key 0 tells whether the id is taken
// (try the next, 65535 tries in all) or another key's value (stop). The id last tried
// in `*id`; the mapped status of the last insert or of a failing read.
int32_t RecmgrInsertNewRow(CTvrnFile& file, uint8_t* row, uint16_t length, uint16_t* id);

class CSystem : public CTable {
 public:
  CSystem(int32_t kind, CRecmgrDatabase* database, RecmgrArray** listSlot, CTvrnFile** fileSlot);

  int32_t Move(uint32_t code, intptr_t further1, intptr_t further2) override;
  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;
  int32_t GetCount() override;
  ~CSystem() override;
  // Opens the named dictionary file into the shared slot unless it is open there, then
  // loads; 0 or a library code.
  virtual int32_t OpenDdf(const char* fileName);
  // Closes the shared file and empties its slot; the mapped status (0 when none).
  virtual int32_t CloseDdf();
  // Reads the rows into the list; nothing here.
  virtual int32_t Load();
  virtual int32_t BeginChange();
  // Keeps the list (status 0) or restores the snapshot; answers `status`.
  virtual int32_t EndChange(int32_t status);

  CSystemInfo* FindByName(const char* name) { return RecmgrFindByName(*m_listSlot, name); }
  CSystemInfo* FindById(uint16_t id) { return RecmgrFindById(*m_listSlot, id); }
  // Deletes every element (last first), destroys the list, empties its slot and
  // destroys this object.
  void Release();
  // Deletes and removes every element, keeping the list.
  void ReleaseElements();

  static void InitializeSection(CRITICAL_SECTION* section) { InitializeCriticalSection(section); }
  static void DeleteSection(CRITICAL_SECTION* section) { DeleteCriticalSection(section); }
  static void EnterSection(CRITICAL_SECTION* section) { EnterCriticalSection(section); }
  static void LeaveSection(CRITICAL_SECTION* section) { LeaveCriticalSection(section); }

  RecmgrArray* list() const { return *m_listSlot; }
  // The list as BeginChange found it, until EndChange; null outside a change.
  RecmgrArray* snapshot() const { return m_snapshot; }
  CTvrnFile* file() const { return *m_fileSlot; }
  CTvrnFile** fileSlot() const { return m_fileSlot; }
  CRecmgrDatabase* database() const { return static_cast<CRecmgrDatabase*>(m_owner); }

 protected:
  RecmgrArray** m_listSlot;
  CTvrnFile** m_fileSlot;
  RecmgrArray* m_snapshot = nullptr;
  bool m_createdList = false;
};
