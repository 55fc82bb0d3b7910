// The mock driver's handles and its call log. Every entry point takes the one driver
// lock, so the driver manager may call it from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/sql/testing/mock_driver/script.h"
#include "platform/odbc/odbc_api.h"

namespace vqmock {

enum class Kind { env, dbc, stmt };

struct Handle {
  Kind kind;
  int ordinal;
  std::vector<Diag> diags;  // of the handle's last call
  explicit Handle(Kind k);
  virtual ~Handle() = default;
};

struct Env : Handle {
  Env() : Handle(Kind::env) {}
};

struct Dbc : Handle {
  Dbc() : Handle(Kind::dbc) {}
  bool connected = false;
  std::shared_ptr<const Script> script;
  std::string log_file;
  std::map<std::string, int> calls;  // per function, for the script's numbered answers
  std::map<SQLINTEGER, SQLULEN> attributes;
};

struct Binding {
  SQLSMALLINT io_type = SQL_PARAM_INPUT;
  SQLSMALLINT c_type = 0;
  SQLSMALLINT sql_type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* indicator = nullptr;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(Kind::stmt), dbc(d) {}
  Dbc* dbc;
  std::string prepared;
  const Result* result = nullptr;  // the open result; nil when none
  int64_t position = 0;            // 1-based row; 0 before, rows + 1 after
  int fetch_count = 0;
  std::map<int, SQLLEN> get_data_offsets;
  std::map<SQLUSMALLINT, Binding> columns;  // SQLBindCol
  std::map<SQLUSMALLINT, Binding> params;   // SQLBindParameter
  std::vector<SQLUSMALLINT> pending_data;   // parameters still to be sent at execution
  int pending_index = -1;
  const Result* pending_result = nullptr;
  std::map<SQLINTEGER, SQLULEN> attributes;
  std::map<int, int> table_still;  // SQL_STILL_EXECUTING answers given per column
};

// The driver's lock; held by every entry point.
std::mutex& driver_lock();

// Registers and unregisters handles, so that a handle the driver did not give answers
// SQL_INVALID_HANDLE.
void add_handle(Handle* handle);
void remove_handle(Handle* handle);
bool is_handle(const void* handle, Kind kind);

// The text of a handle in the log: env1, dbc2, stmt3.
std::string name_of(const Handle* handle);
// `text` as a C string literal: quoted, with C escapes.
std::string quoted(const std::string& text);
// The connection string with every PWD value, plain or braced, as ***.
std::string masked(const std::string& connection_string);
std::string hex(const void* bytes, size_t length);

// Appends a line "<seq> <line>" to the log of `dbc` (nil: the last connection's log);
// lines written before any connection named a log wait for the first one.
void log_line(const Dbc* dbc, const std::string& line);
// Lines a call's log gets besides its own (the bound parameters at execution).
void set_log_file(Dbc* dbc, const std::string& path);

// The script's answer for the next call of `function` on `dbc`, counting the call;
// nil when the script has none.
const Answer* scripted_answer(Dbc* dbc, const std::string& function);

}  // namespace vqmock
