#include "platform/win32/testing/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vqwin::testing {

TempRoot::TempRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kordb-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  std::filesystem::create_directory(drive_c());
  if (const char* old = std::getenv("KORDB_ROOT")) {
    saved_ = old;
    had_saved_ = true;
  }
  setenv("KORDB_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (had_saved_) {
    setenv("KORDB_ROOT", saved_.c_str(), 1);
  } else {
    unsetenv("KORDB_ROOT");
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vqwin::testing
