// A fresh stand-in machine for one test: KORDB_ROOT points at a new temporary folder
// while the object lives, and the folder is removed afterwards. unixODBC's files move
// into it too (ODBCSYSINI=<root>/odbc, ODBCINI=<root>/odbc/user.ini, no ODBCINSTINI), so
// no test writes /etc; unixODBC fixes its folder at its first call, so a test that calls
// it makes its root first. Not thread-safe: make it in a fixture before the test starts
// threads.
#pragma once

#include <string>
#include <vector>

namespace vqwin::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // Host path of drive C inside the root.
  std::string drive_c() const { return path_ + "/drive_c"; }
  // Folder of unixODBC's files inside the root.
  std::string odbc_folder() const { return path_ + "/odbc"; }

 private:
  std::string path_;
  struct Saved {
    const char* name;
    std::string value;
    bool had = false;
  };
  std::vector<Saved> saved_;
};

}  // namespace vqwin::testing
