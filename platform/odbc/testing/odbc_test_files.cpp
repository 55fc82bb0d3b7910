/*
 * Writes the driver and data-source sections a test needs into the files that
 * OdbcIniPaths::current() names. The constructor fills the drivers file and add_data_source the
 * system or user file, both through write_section, which throws when a write fails. The paths are
 * asked for again on each use, so the test's TempRoot must exist before this object is made.
 */
#include "platform/odbc/testing/odbc_test_files.h"

#include <stdexcept>

#include "platform/win32/odbc_ini_file.h"

namespace vqodbc::testing {
namespace {

void write_section(const std::string& file, const std::string& name, const Entries& entries) {
  // The first change has no key and clears the section, so writing a name twice replaces its
  // entries.
  std::vector<vqwin::OdbcIniChange> changes = {{name, std::nullopt, std::nullopt}};
  for (const auto& [key, value] : entries) changes.push_back({name, key, value});
  if (vqwin::write_odbc_ini(file, changes) != 0) throw std::runtime_error("cannot write " + file);
}

}  // namespace

std::string psql_driver_file() { return VQ_PSQLODBC_DRIVER; }
std::string sqlite_driver_file() { return VQ_SQLITE_ODBC_DRIVER; }
std::string setup_library_file() { return VQ_ODBC_SETUP_LIBRARY; }

OdbcTestFiles::OdbcTestFiles(const std::string& driver_file) {
  std::string setup = setup_library_file();
  // DBQKeyword is what makes the setup library store DBQ=D also as Database=D.
  write_section(drivers_file(), kEngineDriver,
                {{"Driver", driver_file}, {"Setup", setup}, {"DBQKeyword", "Database"}, {"BoolsAsChar", "0"}});
  write_section(drivers_file(), kClientDriver,
                {{"Driver", driver_file},
                 {"Setup", setup},
                 {"ServerDSNKeyword", "Database"},
                 {"TCPPortKeyword", "Port"},
                 {"BoolsAsChar", "0"}});
  write_section(drivers_file(), kSqliteDriver, {{"Driver", sqlite_driver_file()}});
}

void OdbcTestFiles::add_data_source(const std::string& name, const Entries& entries, bool system) const {
  write_section(system ? system_file() : user_file(), name, entries);
}

std::string OdbcTestFiles::drivers_file() const { return vqwin::OdbcIniPaths::current().drivers; }
std::string OdbcTestFiles::system_file() const { return vqwin::OdbcIniPaths::current().system; }
std::string OdbcTestFiles::user_file() const { return vqwin::OdbcIniPaths::current().user; }

}  // namespace vqodbc::testing
