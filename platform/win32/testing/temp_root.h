// A fresh stand-in machine for one test: KORDB_ROOT points at a new temporary folder
// while the object lives, and the folder is removed afterwards. Not thread-safe: make
// it in a fixture before the test starts threads.
#pragma once

#include <string>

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

 private:
  std::string path_;
  std::string saved_;
  bool had_saved_ = false;
};

}  // namespace vqwin::testing
