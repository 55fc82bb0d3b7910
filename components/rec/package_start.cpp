// The package's start and end: its units' initialisations and finalisations, run from
// the shared library's ELF init and fini (and by tests that link the archive; the calls
// are counted, so a second start does nothing). Unit Recmgr registers its texts; unit
// Tvntables makes the session list and then the default session, and its end frees the
// list, which frees the sessions still in it, last first.
#include <mutex>
#include <type_traits>

#include "components/rec/package_start.h"
#include "components/rec/recmgr_unit.h"
#include "components/rec/session.h"
#include "platform/vcl/rtl/res_string.h"

namespace vlrec {
namespace {

// Nothing of the package may need a destructor at exit.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex package_lock;
int start_count = 0;  // guarded by package_lock

void TvntablesStart() {
  TvnSessions = vcl::New<TVlSessionList>();
  TvnSession = vcl::New<TVlSession>(nullptr);
  TvnSession->SetSessionName("VlDefault");
}

void TvntablesEnd() {
  // The sessions leave the list while it goes, so it stays reachable until then.
  vcl::Free(TvnSessions);
  TvnSessions = nullptr;
  TvnSession = nullptr;
}

__attribute__((constructor)) void LoadPackage() { PackageStart(); }
__attribute__((destructor)) void UnloadPackage() { PackageEnd(); }

}  // namespace

void PackageStart() {
  std::lock_guard lock(package_lock);
  if (start_count++ > 0) return;
  vcl::RegisterResStrings(RecmgrResStrings());
  TvntablesStart();
}

void PackageEnd() {
  std::lock_guard lock(package_lock);
  if (start_count == 0 || --start_count > 0) return;
  TvntablesEnd();
}

}  // namespace vlrec
