// The recording fake of the caller's data-access objects: a session, its database
// "D1" and the temporary database "D2" ("TEMPDB", opened through the session), and the
// table handles they hand out ("T1", "T2", ... in the order handed out), all at the
// positions of exec_interfaces.h.
//
// Every call is recorded with every argument, zeros too; texts and records are
// copied (records raw and decoded), and each call has one canonical line for golden
// tables, e.g. T2.CreateIndex("ORD_KEY",9,"+ORDER_NO\0-ORDER_DATE\0\0",20,1)=0.
// Each database keeps an in-memory catalogue (names without regard to case; columns,
// options, indexes, link, filter), so tests check what exists after a run as well as
// the calls. Statuses are injected by operation, name and n-th call; the location,
// table identifiers and index identifiers are configured. Handles used after Close
// and handles left open are reported. The fake owns every object it hands out; one
// fake serves one thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copybook/dataaccess/exec_interfaces.h"

namespace copybook::testing {

// Statuses of the fake's own: a table or database that does not exist, a table made
// twice (the status the executor treats as "leave it alone").
inline constexpr int32_t kFakeNotFound = -12;
inline constexpr int32_t kFakeExists = -1303;

struct FakeColumn {
  std::string name;
  std::array<uint8_t, 32> raw{};
  ColumnDefinition decoded{};
  std::optional<std::string> collation;  // the text the record pointed at
};

struct FakeIndex {
  std::string name;
  int32_t flags = 0;
  std::string segments;  // up to and including the closing NUL
  int32_t twenty = 0;
  int16_t keyNumber = 0;
};

struct FakeLink {
  std::array<uint8_t, 32> raw{};
  TableLink decoded{};
  std::string table;  // the label of the handle the record named
};

struct FakeTable {
  std::string name;
  std::map<int32_t, std::string> options;  // id -> text (option 1) or number
  std::vector<FakeColumn> columns;
  std::vector<FakeIndex> indexes;
  std::optional<FakeLink> link;
  std::optional<std::string> filter;
};

struct FakeCall {
  std::string object;  // S, D1, D2, T1, ...
  std::string operation;
  std::string name;    // the name the call is about (for injection)
  int32_t status = 0;
  std::string line;
};

class RecordingExec {
 public:
  RecordingExec();
  ~RecordingExec();
  RecordingExec(const RecordingExec&) = delete;
  RecordingExec& operator=(const RecordingExec&) = delete;

  IExecSession* session();
  IExecDatabase* database();

  // GetLocation's answer (null by default: a null text).
  void setLocation(std::optional<std::string> location) { m_location = std::move(location); }
  // GetTableId's answer for a table (by name, any case); 0 otherwise.
  void setTableId(const std::string& table, int32_t id);
  // GetIndexId's answer for every index of an existing table.
  void setIndexId(int32_t id) { m_indexId = id; }
  // The `nth` call (1 first; 0 every one) of `operation` about `name` (any case; empty:
  // any name) answers `status` and does nothing else. The name of a call is its table
  // name (CreateTable, OpenTable, DeleteTable, OpenDatabase), column name
  // (AddColumn), index name (CreateIndex, GetIndexId), filter text (SetFilter), else
  // the name of the handle's table; PrepareDelete has none.
  void failCall(const std::string& operation, const std::string& name, int nth, int32_t status);

  const std::vector<FakeCall>& calls() const { return m_calls; }
  // The canonical lines, one per call, each ended by a line feed.
  std::string callTable() const;

  // The catalogue of D1 (or of D2, the temporary database), by lower-case name.
  const std::map<std::string, FakeTable>& tables(bool temporary = false) const;
  // A table of D1 or D2 by name (any case), or null.
  const FakeTable* findTable(const std::string& name, bool temporary = false) const;
  // One line per table in name order: name, options, columns, indexes, link, filter.
  std::string catalogue(bool temporary = false) const;

  // "T3 used after Close: SetLink" and "T2 left open (ORDERS)" lines.
  std::vector<std::string> problems() const;

 private:
  class Session;
  class Database;
  class Table;
  friend class Session;
  friend class Database;
  friend class Table;

  // The injected status of this call, if any; counts the call either way.
  std::optional<int32_t> injected(const std::string& operation, const std::string& name);
  int32_t record(const std::string& object, const std::string& operation, const std::string& name, int32_t status,
                 const std::string& arguments, const std::string& out = std::string());
  Table* newHandle(Database& database, const std::string& name);
  std::string labelOf(const IExecTable* table) const;

  std::unique_ptr<Session> m_session;
  std::unique_ptr<Database> m_database;
  std::unique_ptr<Database> m_tempDatabase;
  std::vector<std::unique_ptr<Table>> m_handles;
  std::vector<FakeCall> m_calls;
  std::vector<std::string> m_problems;
  std::optional<std::string> m_location;
  std::map<std::string, int32_t> m_tableIds;
  int32_t m_indexId = 0;
  struct Injection {
    std::string operation;
    std::string name;
    int nth;
    int32_t status;
    int seen;
  };
  std::vector<Injection> m_injections;
};

// A text as the canonical lines quote it: "..." with NUL as \0, other control bytes
// as \xNN; null as null.
std::string quoteText(const char* text);
std::string quoteBytes(const std::string& bytes);

}  // namespace copybook::testing
