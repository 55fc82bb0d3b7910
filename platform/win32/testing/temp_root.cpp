/*
 * Builds a temporary folder tree and points four environment variables at it or clears them, after
 * saving their old values; the destructor puts the values back and deletes the tree.
 */
#include "platform/win32/testing/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vqwin::testing {

TempRoot::TempRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kordb-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `tmpl` then holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  std::filesystem::create_directory(drive_c());
  std::filesystem::create_directory(odbc_folder());
  for (const char* name : {"KORDB_ROOT", "ODBCSYSINI", "ODBCINI", "ODBCINSTINI"}) {
    // `had` tells an unset variable from an empty one.
    Saved s{name, {}, false};
    if (const char* old = std::getenv(name)) {
      s.value = old;
      s.had = true;
    }
    saved_.push_back(std::move(s));
  }
  setenv("KORDB_ROOT", path_.c_str(), 1);
  setenv("ODBCSYSINI", odbc_folder().c_str(), 1);
  setenv("ODBCINI", (odbc_folder() + "/user.ini").c_str(), 1);
  unsetenv("ODBCINSTINI");
}

TempRoot::~TempRoot() {
  for (const Saved& s : saved_) {
    if (s.had) {
      setenv(s.name, s.value.c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vqwin::testing
