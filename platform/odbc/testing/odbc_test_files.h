// A test's own unixODBC files (inside its TempRoot, made first): the drivers file with
// the product's two driver sections pointing at a real driver, and data sources.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vqodbc::testing {

inline constexpr const char kEngineDriver[] = "Velqor ODBC Engine Interface";
inline constexpr const char kClientDriver[] = "Velqor ODBC Client Interface";
inline constexpr const char kSqliteDriver[] = "VQ SQLite";

// Installed driver files and the built setup library.
std::string psql_driver_file();
std::string sqlite_driver_file();
std::string setup_library_file();

using Entries = std::vector<std::pair<std::string, std::string>>;

class OdbcTestFiles {
 public:
  // The two product sections name `driver_file` (psqlODBC unless told otherwise) with
  // Setup= the setup library, and a section "VQ SQLite" names SQLite ODBC.
  explicit OdbcTestFiles(const std::string& driver_file = psql_driver_file());

  // Adds (or replaces) a data source in the system file, or the user file.
  void add_data_source(const std::string& name, const Entries& entries, bool system = true) const;

  // Host paths of the three files.
  std::string drivers_file() const;
  std::string system_file() const;
  std::string user_file() const;
};

}  // namespace vqodbc::testing
