// The tests' private PostgreSQL server (started by scripts/odbc-test-server through
// the CTest fixture odbc_server) and a database of one test's own on it.
#pragma once

#include <string>
#include <vector>

namespace vqodbc::testing {

struct PgTestServer {
  std::string dir;
  int port = 0;

  // The server the build tree's state file records; false when none is running.
  static bool find(PgTestServer& out);
};

// A fresh copy of the seed database, made after the test's TempRoot and dropped at the
// end. While it lives PGHOST, PGPORT, PGUSER and PGDATABASE name it, so a data source
// that leaves them out reaches it. Throws when no server runs or the copy fails.
class PgTestDatabase {
 public:
  PgTestDatabase();
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  int port() const { return server_.port; }

 private:
  PgTestServer server_;
  std::string name_;
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

}  // namespace vqodbc::testing
