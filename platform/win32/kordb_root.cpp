/*
 * Takes the folder from KORDB_ROOT, else from HOME, else from the user's passwd entry, and creates
 * it on request.
 */
#include "platform/win32/kordb_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vqwin {

std::string kordb_root() {
  if (const char* root = std::getenv("KORDB_ROOT"); root && *root) {
    std::string r(root);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.kordb";
}

std::string ensure_kordb_root() {
  std::string root = kordb_root();
  // mkdir makes one level only, so a missing parent folder gives the empty result.
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return root;
}

}  // namespace vqwin
