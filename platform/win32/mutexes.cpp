/*
 * Implements thread-owned, recursive mutexes in two kinds behind one interface: one kept in
 * process memory, one held in a table shared between processes. CreateMutexW picks the kind by
 * whether there is a name and hands both makers to create_named_object. Every wait goes through
 * Mutex::wait, which lets the kind's take() do the work and then notes the mutex in a thread-local
 * list. When the thread ends, that list abandons whatever the thread still owns, so a path that
 * takes ownership without wait() must add to the list itself.
 */
#include "platform/win32/mutexes.h"

#include <algorithm>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// The mutexes the calling thread has owned; its end abandons those it still owns.
class OwnedMutexes {
 public:
  // A mutex stays listed after its release, so the list may name some this thread no longer owns;
  // abandon_by_this_thread() has to check the owner itself.
  ~OwnedMutexes() {
    for (const std::weak_ptr<Mutex>& owned : owned_) {
      if (std::shared_ptr<Mutex> mutex = owned.lock()) mutex->abandon_by_this_thread();
    }
  }
  // One entry per mutex is enough at any depth, since abandoning drops all levels: three waits on
  // one mutex leave one entry. Expired entries go first, so the list does not grow with mutexes
  // long closed.
  void add(const std::shared_ptr<Mutex>& mutex) {
    std::erase_if(owned_, [](const std::weak_ptr<Mutex>& m) { return m.expired(); });
    for (const std::weak_ptr<Mutex>& owned : owned_) {
      if (owned.lock() == mutex) return;
    }
    owned_.push_back(mutex);
  }

 private:
  // Weak, so that having once owned a mutex does not keep it alive after its handles are closed.
  std::vector<std::weak_ptr<Mutex>> owned_;
};

thread_local OwnedMutexes owned_mutexes;

}  // namespace

// This process's view of a named mutex in the shared table: one reference there for
// as long as the view lives.
class SharedMutex final : public Mutex, public NamedObject {
 public:
  explicit SharedMutex(std::shared_ptr<SharedNamespace> table) : table_(std::move(table)) {}
  ~SharedMutex() override {
    // A negative slot means no reference was obtained, so there is none to give back.
    if (ref_.slot >= 0) table_->close(ref_);
  }

  bool create(std::u16string_view name, bool initial_owner, bool& existed) {
    bool made = table_->create_mutex(name, initial_owner, ref_, existed);
    // Ownership given at creation does not pass through wait(), so it is recorded here. When the
    // mutex already existed, the caller did not become its owner and nothing is recorded.
    if (made && initial_owner && !existed) owned_mutexes.add(shared_from_this());
    return made;
  }

  bool release() override { return table_->release_mutex(ref_); }
  void abandon_by_this_thread() override { table_->abandon_mutex(ref_); }

 private:
  DWORD take(DWORD milliseconds) override { return table_->wait_mutex(ref_, milliseconds); }

  const std::shared_ptr<SharedNamespace> table_;
  SharedNamespace::ObjectRef ref_;
};

DWORD Mutex::wait(DWORD milliseconds) {
  DWORD result = take(milliseconds);
  // WAIT_ABANDONED counts as taken too; a timeout leaves the caller without ownership.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) owned_mutexes.add(shared_from_this());
  return result;
}

DWORD LocalMutex::take(DWORD milliseconds) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  bool abandoned = false;
  // The owner skips the wait and only gains a level, so a nested wait cannot block on itself: from
  // 2 levels it goes straight to 3.
  if (owner_ != self) {
    bool taken = wait_for_condition(changed_, lock, milliseconds, [&] { return owner_ == std::thread::id(); });
    if (!taken) return WAIT_TIMEOUT;
    owner_ = self;
    abandoned = abandoned_;
    // Cleared by the first taker, so just one wait reports the abandonment.
    abandoned_ = false;
  }
  ++levels_;
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool LocalMutex::release() {
  std::lock_guard lock(mutex_);
  if (owner_ != std::this_thread::get_id() || levels_ == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (--levels_ == 0) {
    owner_ = std::thread::id();
    // Waking one waiter is enough, because only one can become the owner.
    changed_.notify_one();
  }
  return true;
}

void LocalMutex::abandon_by_this_thread() {
  std::lock_guard lock(mutex_);
  if (owner_ != std::this_thread::get_id()) return;
  owner_ = std::thread::id();
  // Drops every level at once; otherwise the next owner would start from the ended thread's count
  // and need extra releases.
  levels_ = 0;
  abandoned_ = true;
  changed_.notify_one();
}

}  // namespace vqwin

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    auto unnamed = [&]() -> std::shared_ptr<vqwin::KernelObject> {
      auto mutex = std::make_shared<vqwin::LocalMutex>();
      // Nobody else can hold a mutex just made, so a limit of 0 suffices; going through wait()
      // also records the ownership.
      if (initial_owner) mutex->wait(0);
      return mutex;
    };
    auto named = [&](std::u16string_view object_name, bool& existed) -> std::shared_ptr<vqwin::KernelObject> {
      auto table = vqwin::SharedNamespace::for_current_root();
      if (!table) return nullptr;
      auto mutex = std::make_shared<vqwin::SharedMutex>(std::move(table));
      // The mutex is already held by a shared_ptr here, which create() needs for
      // shared_from_this().
      return mutex->create(object_name, initial_owner, existed) ? mutex : nullptr;
    };
    return vqwin::create_named_object(name, vqwin::ObjectKind::mutex, true, unnamed, named);
  });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, const char* name) {
  if (!name) return CreateMutexW(attributes, initial_owner, nullptr);
  std::u16string wide = vqwin::to_utf16(name);
  return CreateMutexW(attributes, initial_owner, wide.c_str());
}

BOOL ReleaseMutex(HANDLE mutex) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    auto object = vqwin::HandleTable::instance().get<vqwin::Mutex>(mutex);
    if (!object) return FALSE;
    return object->release() ? TRUE : FALSE;
  });
}
