/*
 * Gives a test its own PostgreSQL database. PgTestDatabase finds the server through the state
 * file, copies vqseed with run_admin and only then points the PG variables at the copy; its
 * destructor restores them and drops the database. The variables belong to the whole process, so
 * two of these objects must be destroyed in reverse order of creation.
 */
#include "platform/odbc/testing/pg_test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/odbc/odbc_api.h"
#include "platform/odbc/testing/odbc_test_files.h"

namespace vqodbc::testing {
namespace {

// Runs one statement on the server's "postgres" database as the test user.
bool run_admin(const PgTestServer& server, const std::string& sql, std::string& error) {
  // Null from the start, so the cleanup below frees just what was allocated when a step fails
  // midway.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool ok = false;
  // Driver= gives the library's path rather than a section name, so this does not depend on the
  // drivers file.
  std::string connect = "Driver=" + psql_driver_file() + ";Servername=127.0.0.1;Port=" + std::to_string(server.port) +
                        ";Database=postgres;Username=vqtest";
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) &&
      SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
      SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLRETURN r = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
    // The handle to ask for the error: the connection at first, the statement once there is one.
    SQLSMALLINT kind = SQL_HANDLE_DBC;
    SQLHANDLE failed = dbc;
    if (SQL_SUCCEEDED(r) && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
      r = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
      ok = SQL_SUCCEEDED(r);
      kind = SQL_HANDLE_STMT;
      failed = stmt;
    }
    if (!ok) {
      SQLCHAR state[6] = {}, text[512] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(kind, failed, 1, state, &native, text, sizeof text, &length);
      error = reinterpret_cast<char*>(state) + std::string(" ") + reinterpret_cast<char*>(text);
    }
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // Also runs after a failed connect, where it merely returns an error.
    SQLDisconnect(dbc);
  }
  if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

}  // namespace

bool PgTestServer::find(PgTestServer& out) {
  // Without the file the loop reads nothing, port stays 0 and the answer is false. A port that is
  // not a number ends the same way, as atoi gives 0.
  std::ifstream in(VQ_ODBC_SERVER_STATE);
  std::string line;
  out = PgTestServer{};
  while (std::getline(in, line)) {
    if (line.rfind("dir=", 0) == 0) out.dir = line.substr(4);
    if (line.rfind("port=", 0) == 0) out.port = std::atoi(line.c_str() + 5);
  }
  return out.port > 0;
}

PgTestDatabase::PgTestDatabase() {
  if (!PgTestServer::find(server_)) {
    throw std::runtime_error("no test server: run the test through ctest, or start scripts/odbc-test-server");
  }
  static std::atomic<int> counter{0};
  // For example vq_4711_0: the process id keeps parallel test programs apart, the counter keeps
  // apart the databases of one program.
  name_ = "vq_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  std::string error;
  // Comes before the variables are changed, because a constructor that throws gets no destructor
  // call to restore them.
  if (!run_admin(server_, "CREATE DATABASE " + name_ + " TEMPLATE vqseed", error)) {
    throw std::runtime_error("cannot make the test database: " + error);
  }
  const std::string values[] = {"127.0.0.1", std::to_string(server_.port), "vqtest", name_};
  const char* names[] = {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE"};
  for (int i = 0; i < 4; ++i) {
    const char* old = std::getenv(names[i]);
    // The old value is copied, since setenv may invalidate the pointer from getenv. The flag tells
    // an unset variable from an empty one.
    saved_.push_back(Saved{names[i], old ? old : "", old != nullptr});
    setenv(names[i], values[i].c_str(), 1);
  }
}

PgTestDatabase::~PgTestDatabase() {
  for (const Saved& s : saved_) {
    if (s.had) {
      setenv(s.name, s.value.c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
  std::string error;
  // FORCE ends sessions still open on the database, which would otherwise block the drop. The
  // result is ignored, as a destructor should not throw.
  run_admin(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", error);
}

}  // namespace vqodbc::testing
