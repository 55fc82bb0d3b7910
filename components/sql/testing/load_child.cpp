// Loads libw64dasql200.so, checks the package's start (the session list holds one
// session, the default one: "VlSqlDefault", inactive, without owner), and unloads it.
//   w64dasql200_load_child <library>
// Exit code 0 when all held; otherwise a line on standard error says what did not.
#include <dlfcn.h>

#include <cstdio>

// Only the core package's bases are named: this program does not link the package.
#include "components/core/session.h"
#include "components/core/session_list.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "load child: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: w64dasql200_load_child <library>");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(dlerror());
  auto* sessions = static_cast<vl::TVlAbsSessionList**>(dlsym(library, "_ZN5vlsql13VlSqlSessionsE"));
  auto* session = static_cast<vl::TVlAbsSession**>(dlsym(library, "_ZN5vlsql12VlSqlSessionE"));
  if (sessions == nullptr || session == nullptr) return Fail("VlSqlSessions or VlSqlSession is not exported");
  if (*sessions == nullptr || *session == nullptr) return Fail("the package made no session list or session");
  if ((*sessions)->Count() != 1 || (*sessions)->Sessions(0) != *session) return Fail("the list is not the one session");
  if ((*session)->SessionName() != "VlSqlDefault") return Fail("the default session is not VlSqlDefault");
  if (!(*session)->Name().empty()) return Fail("the default session has a component name");
  if (!(*session)->IsHandleNull() || (*session)->Owner() != nullptr) return Fail("the default session is active or owned");
  if ((*session)->GetDefaultSession() != *session) return Fail("the session's default session is another");
  if (dlclose(library) != 0) return Fail(dlerror());
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr) return Fail("the library stayed loaded");
  return 0;
}
