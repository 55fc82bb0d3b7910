// The package's start and end, run from the shared library's ELF init and fini (and by
// tests that link the archive; the calls are counted, so a second start does nothing).
// The start makes the session list and then the default session; the end frees the
// list, which frees the sessions still in it and then the session lock.
#include <mutex>
#include <type_traits>

#include "components/sql/package_start.h"
#include "components/sql/sql_session.h"

namespace vlsql {
namespace {

// Nothing of the package may need a destructor at exit.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex package_lock;
int start_count = 0;  // guarded by package_lock

__attribute__((constructor)) void LoadPackage() { PackageStart(); }
__attribute__((destructor)) void UnloadPackage() { PackageEnd(); }

}  // namespace

void PackageStart() {
  std::lock_guard lock(package_lock);
  if (start_count++ > 0) return;
  VlSqlSessions = vcl::New<TVlSqlSessionList>();
  VlSqlSession = vcl::New<TVlSqlSession>(nullptr);
  VlSqlSession->SetSessionName("VlSqlDefault");
}

void PackageEnd() {
  std::lock_guard lock(package_lock);
  if (start_count == 0 || --start_count > 0) return;
  // The sessions leave the list while it goes, so it stays reachable until then.
  vcl::Free(VlSqlSessions);
  VlSqlSessions = nullptr;
  VlSqlSession = nullptr;
}

}  // namespace vlsql
