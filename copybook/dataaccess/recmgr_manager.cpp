/*
 * Routes each table operation to the caller's database or to the session's temporary one, going by
 * the first character of the table name. databaseFor makes that choice for create, open and plain
 * delete; dropTable chooses for itself, so that a cleanup never opens a database. createTable and
 * openCurrentTable put their table in m_currentTable, and the column, index, link and filter calls
 * then act on it, so one of the two must succeed first. Adapters on one session share its
 * tempDatabase pointer, which is reached here through atomics and filled under one lock.
 */
#include "copybook/dataaccess/recmgr_manager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr char kTempDatabaseName[] = "TEMPDB";
constexpr int32_t kOpenFlags = 0;

// Serialises the first open of a session's temporary database, so that two runs on
// one session open it once.
std::mutex g_tempDatabaseLock;

// The field stays a plain pointer because its place in the caller's object is fixed; the atomic
// view is laid over it. While runs overlap, a direct read or write of the field would race with
// these.
std::atomic_ref<IExecDatabase*> cachedTempDatabase(IExecSession& session) {
  return std::atomic_ref<IExecDatabase*>(session.tempDatabase);
}

// The length test comes first, so an empty name is never indexed and counts as an ordinary one.
// Only a leading '#' matters: "A#B" stays in the caller's database.
bool isTempName(const vq::String& name) { return name.getLength() > 0 && name.getCharAt(0) == u'#'; }

}  // namespace

CRecmgrManager::CRecmgrManager(IExecSession* session, IExecDatabase* database)
    : m_session(session), m_database(database) {}

CRecmgrManager::~CRecmgrManager() = default;

// In each part the first matching flag wins, so the order of the tests is part of the result:
// 0x400000 with 0x800000 gives 1 + 32 = 33. Access values stay below 16 and share values are
// multiples of 16, so the sum keeps both apart.
int32_t CRecmgrManager::openMode(int32_t flags) {
  int32_t access = 3;
  if (flags & 0x400000) {
    access = 1;
  } else if (flags & 0x800000) {
    access = 2;
  } else if (flags & 0x4000) {
    access = 4;
  }
  int32_t share = 32;
  if (flags & 4) {
    share = 16;
  } else if (flags & 0x8000) {
    share = 96;
  } else if (flags & 0x40000) {
    share = 112;
  } else if (flags & 0x80000) {
    share = 128;
  }
  return access + share;
}

// On return `database` is non-null exactly when the status is 0, so callers check the status
// alone.
int32_t CRecmgrManager::databaseFor(const vq::String& name, IExecDatabase*& database) {
  database = nullptr;
  if (!isTempName(name)) {
    database = m_database;
    return m_database ? 0 : kNoObject;
  }
  if (!m_session) return kNoObject;
  // The usual path takes no lock. Acquire pairs with the release store below, so a thread that
  // sees the pointer also sees what the opening thread wrote before storing it.
  database = cachedTempDatabase(*m_session).load(std::memory_order_acquire);
  if (database) return 0;
  std::lock_guard<std::mutex> hold(g_tempDatabaseLock);
  // Another run may have opened the database while this one waited for the lock; without this
  // second look it would be opened again and the first pointer overwritten.
  database = cachedTempDatabase(*m_session).load(std::memory_order_acquire);
  if (database) return 0;
  // Seven zeroed bytes, of which the copy fills six, so the last one ends the text. The one buffer
  // serves both text arguments and is freed whatever the open answers.
  char* copy = static_cast<char*>(std::calloc(sizeof kTempDatabaseName, 1));
  if (!copy) return kNoMemory;
  std::memcpy(copy, kTempDatabaseName, sizeof kTempDatabaseName - 1);
  IExecDatabase* opened = nullptr;
  const int32_t status = m_session->OpenDatabase(copy, 0, copy, 0, &opened);
  std::free(copy);
  // A failed open stores nothing, so the next '#' name tries again.
  if (status != 0) return status;
  // Published only once it is open, so a run on another thread never sees a half-set
  // pointer.
  cachedTempDatabase(*m_session).store(opened, std::memory_order_release);
  database = opened;
  return opened ? 0 : kNoObject;
}

int32_t CRecmgrManager::createTable(const vq::String& name, const vq::String& dataFileName, int32_t tableKind) {
  IExecDatabase* database = nullptr;
  int32_t status = databaseFor(name, database);
  if (status != 0) return status;
  // Cleared so that the null check after the call judges this creation and not a table left from
  // an earlier one.
  m_currentTable = nullptr;
  status = database->CreateTable(m_session, name.getBytes(), &m_currentTable, 0, 0, 0, 0);
  if (status == 0 && !m_currentTable) status = kNoObject;
  if (status == 0) {
    status = m_currentTable->SetOption(kExecOptionDataFile, reinterpret_cast<intptr_t>(dataFileName.getBytes()), 0);
  }
  if (status == 0) {
    // Only the low 16 bits survive, sign-extended: 65538 arrives as 2, and 0x8000 as -32768.
    status = m_currentTable->SetOption(kExecOptionTableKind, static_cast<intptr_t>(static_cast<int16_t>(tableKind)), 0);
  }
  // The status of dropTable is discarded on purpose: the caller gets the failure that stopped the
  // creation. The exception looks at the value alone, so kCreateRefused from SetOption skips the
  // delete too.
  if (status != 0 && status != kCreateRefused) dropTable(name);
  return status;
}

int32_t CRecmgrManager::openInto(const vq::String& name, IExecTable*& table) {
  IExecDatabase* database = nullptr;
  int32_t status = databaseFor(name, database);
  if (status != 0) return status;
  table = nullptr;
  status = database->OpenTable(m_session, name.getBytes(), 0, kOpenFlags, &table, openMode(kOpenFlags), 0, 0, 0);
  if (status == 0 && !table) status = kNoObject;
  return status;
}

// The member is passed by reference, so a failed OpenTable does not leave the previous table
// current.
int32_t CRecmgrManager::openCurrentTable(const vq::String& name) { return openInto(name, m_currentTable); }

int32_t CRecmgrManager::openTable(const vq::String& name, IExecTable*& table) { return openInto(name, table); }

int32_t CRecmgrManager::closeCurrentTable() { return closeTable(m_currentTable); }

int32_t CRecmgrManager::closeTable(IExecTable* table) { return table ? table->Close() : kNoObject; }

int32_t CRecmgrManager::addColumn(const vq::String&, const vq::String& columnName, const ColumnDefinition& definition,
                                  void** out) {
  return m_currentTable ? m_currentTable->AddColumn(columnName.getBytes(), &definition, out) : kNoObject;
}

int32_t CRecmgrManager::createIndex(const vq::String&, const vq::String& indexName, int32_t flags,
                                    const char* segments, int32_t, int32_t twenty, int16_t keyNumber) {
  return m_currentTable ? m_currentTable->CreateIndex(indexName.getBytes(), flags, segments, twenty, keyNumber)
                        : kNoObject;
}

int32_t CRecmgrManager::setLink(const TableLink& link) {
  return m_currentTable ? m_currentTable->SetLink(&link, 0) : kNoObject;
}

int32_t CRecmgrManager::setFilter(const vq::String& filter) {
  return m_currentTable ? m_currentTable->SetFilter(filter.getBytes(), 0) : kNoObject;
}

int32_t CRecmgrManager::getIndexId(IExecTable* table, const vq::String& indexName, int16_t keyNumber, int32_t& id) {
  return table ? table->GetIndexId(indexName.getBytes(), keyNumber, &id) : kNoObject;
}

int32_t CRecmgrManager::getTableId(IExecTable* table, int32_t& id) {
  return table ? table->GetTableId(&id) : kNoObject;
}

int32_t CRecmgrManager::deleteTable(const vq::String& name) {
  IExecDatabase* database = nullptr;
  const int32_t status = databaseFor(name, database);
  if (status != 0) return status;
  return database->DeleteTable(m_session, name.getBytes(), 0, 0, 0, 0, 0);
}

int32_t CRecmgrManager::dropTable(const vq::String& name) {
  IExecDatabase* database = m_database;
  if (isTempName(name)) {
    // A '#' table can only have been made in the temporary database; without one
    // there is nothing to drop, and the caller's same-named table must stay.
    database = m_session ? cachedTempDatabase(*m_session).load(std::memory_order_acquire) : nullptr;
    if (!database) return 0;
  }
  if (!database) return kNoObject;
  // Must come first: a nonzero answer ends the drop before any delete is asked for.
  const int32_t status = database->PrepareDelete(0, 1);
  if (status != 0) return status;
  return database->DeleteTable(m_session, name.getBytes(), kExecForcedDelete, 0, 0, 0, 0);
}

int32_t CRecmgrManager::getDatabaseLocation(std::string& location) {
  location.clear();
  if (!m_database) return 0;
  const char* text = m_database->GetLocation();
  // The text is copied into the caller's string; a null pointer must not reach this assignment,
  // which would be undefined.
  if (text) location = text;
  return 0;
}
