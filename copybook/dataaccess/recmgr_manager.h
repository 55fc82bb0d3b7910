// CRecmgrManager: the executor's adapter over the caller's session and database. It
// keeps the two (not owned) and one current table (set by a create or an open, never
// released by the adapter), and adds three rules of its own: names beginning with '#'
// live in the session's temporary database "TEMPDB", open modes come from open flags,
// and a failed creation removes the half-made table.
//
// Every operation answers the status of the last outside call it made (0 success).
// Without a database object each database operation answers kNoObject without a
// call, and so does a '#' name without a session and a table call without a current
// table. One adapter serves one run on one thread; the session's cached temporary
// database is read and set atomically and opened once under a process-wide lock,
// so runs on one session may run in parallel. Calls block as the caller's objects do.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/object.h"
#include "classlib/string.h"
#include "copybook/dataaccess/exec_interfaces.h"

class CRecmgrManager : public vq::Object {
 public:
  // The status of a call that has no object to go to.
  static constexpr int32_t kNoObject = -3200;
  // The status when the copy of the temporary database's name cannot be allocated.
  static constexpr int32_t kNoMemory = -1011;
  // CreateTable's status that leaves the database as it was: no delete follows.
  static constexpr int32_t kCreateRefused = -1303;

  CRecmgrManager(IExecSession* session, IExecDatabase* database);
  ~CRecmgrManager() override;

  // CreateTable under the '#' rule into the current table, then the options data file
  // (1) and table kind (8); any failure but kCreateRefused ends with dropTable.
  int32_t createTable(const vq::String& name, const vq::String& dataFileName, int32_t tableKind);
  // OpenTable with open flags 0 (mode 35) into the current table / into `table`.
  int32_t openCurrentTable(const vq::String& name);
  int32_t openTable(const vq::String& name, IExecTable*& table);
  int32_t closeCurrentTable();
  int32_t closeTable(IExecTable* table);
  // Calls of the current table; the table name and the list length are not passed on.
  int32_t addColumn(const vq::String& tableName, const vq::String& columnName, const ColumnDefinition& definition,
                    void** out);
  int32_t createIndex(const vq::String& tableName, const vq::String& indexName, int32_t flags, const char* segments,
                      int32_t segmentsLength, int32_t twenty, int16_t keyNumber);
  int32_t setLink(const TableLink& link);
  int32_t setFilter(const vq::String& filter);
  // Calls of `table`.
  int32_t getIndexId(IExecTable* table, const vq::String& indexName, int16_t keyNumber, int32_t& id);
  int32_t getTableId(IExecTable* table, int32_t& id);
  // The plain delete (flags 0) under the '#' rule.
  int32_t deleteTable(const vq::String& name);
  // The forced delete: PrepareDelete(0, 1) and, when that answers 0, DeleteTable with
  // kExecForcedDelete, both on the database the name lives in: a '#' name on the
  // session's temporary database, and nothing at all (0) when the session has none.
  int32_t dropTable(const vq::String& name);
  // The whole location text (empty for a null text or no database); always 0.
  int32_t getDatabaseLocation(std::string& location);
  IExecTable* getCurrentTable() const { return m_currentTable; }

  // The open mode for open flags: an access part (0x400000: 1, 0x800000: 2,
  // 0x4000: 4, else 3) plus a share part (4: 16, 0x8000: 96, 0x40000: 112,
  // 0x80000: 128, else 32).
  static int32_t openMode(int32_t flags);

 private:
  // The database that `name` lives in under the '#' rule, opening "TEMPDB" through
  // the session on first need; the status of that open, or kNoObject.
  int32_t databaseFor(const vq::String& name, IExecDatabase*& database);
  int32_t openInto(const vq::String& name, IExecTable*& table);

  IExecSession* m_session;    // not owned
  IExecDatabase* m_database;  // not owned
  IExecTable* m_currentTable = nullptr;
};
