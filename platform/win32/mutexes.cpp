#include "platform/win32/mutexes.h"

#include <algorithm>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// The mutexes the calling thread has owned; its end abandons those it still owns.
class OwnedMutexes {
 public:
  ~OwnedMutexes() {
    for (const std::weak_ptr<Mutex>& owned : owned_) {
      if (std::shared_ptr<Mutex> mutex = owned.lock()) mutex->abandon(std::this_thread::get_id());
    }
  }
  void add(const std::shared_ptr<Mutex>& mutex) {
    std::erase_if(owned_, [](const std::weak_ptr<Mutex>& m) { return m.expired(); });
    for (const std::weak_ptr<Mutex>& owned : owned_) {
      if (owned.lock() == mutex) return;
    }
    owned_.push_back(mutex);
  }

 private:
  std::vector<std::weak_ptr<Mutex>> owned_;
};

thread_local OwnedMutexes owned_mutexes;

}  // namespace

DWORD Mutex::wait(DWORD milliseconds) {
  const std::thread::id self = std::this_thread::get_id();
  bool abandoned = false;
  {
    std::unique_lock lock(mutex_);
    if (owner_ != self) {
      bool taken = wait_for_condition(changed_, lock, milliseconds, [&] { return owner_ == std::thread::id(); });
      if (!taken) return WAIT_TIMEOUT;
      owner_ = self;
      abandoned = abandoned_;
      abandoned_ = false;
    }
    ++levels_;
  }
  owned_mutexes.add(shared_from_this());
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool Mutex::release() {
  std::lock_guard lock(mutex_);
  if (owner_ != std::this_thread::get_id() || levels_ == 0) return false;
  if (--levels_ == 0) {
    owner_ = std::thread::id();
    changed_.notify_one();
  }
  return true;
}

void Mutex::abandon(std::thread::id owner) {
  std::lock_guard lock(mutex_);
  if (owner_ != owner) return;
  owner_ = std::thread::id();
  levels_ = 0;
  abandoned_ = true;
  changed_.notify_one();
}

}  // namespace vqwin

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    std::shared_ptr<vqwin::Mutex> made;
    auto make = [&] {
      made = std::make_shared<vqwin::Mutex>();
      return made;
    };
    HANDLE handle =
        vqwin::create_named_object(name, vqwin::ObjectKind::mutex, false, make, [&](bool&) { return make(); });
    // Only a mutex made here is taken: joining an existing one leaves its owner alone.
    if (handle && made && initial_owner) {
      DWORD error = GetLastError();
      made->wait(0);
      SetLastError(error);
    }
    return handle;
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
    if (!object->release()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    return TRUE;
  });
}
