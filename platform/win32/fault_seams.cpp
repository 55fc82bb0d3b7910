/*
 * Keeps the failures that tests ask for and answers the named-object and process code when it asks
 * whether one applies. Setters and queries share one process-wide record under a mutex, with an
 * atomic flag in front so that queries return at once while nothing is set. A failed create
 * happens once; refused global names and dead pids last until cleared.
 */
#include "platform/win32/fault_seams.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/win32/testing/fault_seams.h"

namespace vqwin {

namespace {

struct Seams {
  // Set by each setter and lowered only by clear_fault_seams(), so it stays true after a one-time
  // failure is used up.
  std::atomic<bool> any{false};
  std::mutex mutex;
  struct Failure {
    std::u16string name;
    std::optional<ObjectKind> kind;
    DWORD error;
  };
  std::optional<Failure> next_create;  // guarded by mutex
  bool refuse_global = false;          // guarded by mutex
  std::set<pid_t> dead;                // guarded by mutex
};

Seams& seams() {
  static Seams* seams = new Seams;  // never destroyed: objects may outlive statics
  return *seams;
}

}  // namespace

bool seam_refuses(std::u16string_view name, std::u16string_view plain_name, ObjectKind kind, bool create) {
  Seams& all = seams();
  if (!all.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(all.mutex);
  // Tested before `create` is looked at, so opens are refused too.
  if (all.refuse_global && name.starts_with(u"Global\\")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  if (!create || !all.next_create) return false;
  const Seams::Failure& failure = *all.next_create;
  // A create that does not match leaves the failure armed: one set for events lets a semaphore
  // create through and waits for the next event.
  if ((!failure.name.empty() && failure.name != plain_name) || (failure.kind && *failure.kind != kind)) return false;
  SetLastError(failure.error);
  all.next_create.reset();
  return true;
}

bool seam_reports_dead(pid_t pid) {
  Seams& all = seams();
  if (!all.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(all.mutex);
  return all.dead.count(pid) != 0;
}

namespace testing {

void fail_next_create(const std::u16string& name, std::optional<ObjectKind> kind, DWORD error) {
  Seams& all = seams();
  std::lock_guard lock(all.mutex);
  all.next_create = Seams::Failure{name, kind, error};
  all.any = true;
}

void refuse_global_names(bool refuse) {
  Seams& all = seams();
  std::lock_guard lock(all.mutex);
  all.refuse_global = refuse;
  all.any = true;
}

void report_not_alive(pid_t pid) {
  Seams& all = seams();
  std::lock_guard lock(all.mutex);
  all.dead.insert(pid);
  all.any = true;
}

void clear_fault_seams() {
  Seams& all = seams();
  std::lock_guard lock(all.mutex);
  all.next_create.reset();
  all.refuse_global = false;
  all.dead.clear();
  all.any = false;
}

}  // namespace testing

}  // namespace vqwin
