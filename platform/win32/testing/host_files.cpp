/*
 * Looks at and changes files through plain host calls, keeping no state between them; failures
 * show only in the returned values.
 */
#include "platform/win32/testing/host_files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace vqwin::testing {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  // The temporary stream closes here, so later readers see the content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool host_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

mode_t host_mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace vqwin::testing
