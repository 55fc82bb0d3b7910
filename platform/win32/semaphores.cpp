/*
 * Implements the semaphore calls over two kinds of object behind one interface. The in-process
 * kind keeps its count under a mutex, while the named kind forwards each operation to a slot in
 * the shared table. A create checks its counts, then passes a maker for each kind to the
 * named-object code. Release and marking look the handle up and make a virtual call. Each exported
 * function runs its body inside api_barrier with its failure value.
 */
#include "platform/win32/semaphores.h"

#include <memory>
#include <string>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace vqwin {

// The count is tested and lowered under the same lock, so two woken waiters cannot take one unit.
DWORD LocalSemaphore::wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  if (!wait_for_condition(available_, lock, milliseconds, [&] { return count_ > 0; })) return WAIT_TIMEOUT;
  --count_;
  return WAIT_OBJECT_0;
}

// Expects `count` above 0, which ReleaseSemaphore checks first.
bool LocalSemaphore::release(LONG count, LONG* previous) {
  std::lock_guard lock(mutex_);
  // Written as a subtraction because count_ + count could overflow. With 1 of 3 units present,
  // releasing 3 compares 1 > 0 and fails; releasing 2 compares 1 > 1 and passes.
  if (count_ > maximum_ - count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return false;
  }
  if (previous) *previous = count_;
  count_ += count;
  // One unit can serve only one waiter. For more, all are woken, and those that find the count at
  // 0 again go on waiting.
  if (count == 1) {
    available_.notify_one();
  } else {
    available_.notify_all();
  }
  return true;
}

namespace {

// This process's view of a named semaphore in the shared table: one reference there
// for as long as the view lives.
class SharedSemaphore final : public Semaphore, public NamedObject {
 public:
  explicit SharedSemaphore(std::shared_ptr<SharedNamespace> table) : table_(std::move(table)) {}
  ~SharedSemaphore() override {
    // A negative slot means there is no reference to give back, as when a create or open failed.
    if (ref_.slot >= 0) table_->close(ref_);
  }

  bool create(std::u16string_view name, LONG initial, LONG maximum, bool& existed) {
    return table_->create_semaphore(name, initial, maximum, ref_, existed);
  }
  bool open(std::u16string_view name) { return table_->open(name, SharedNamespace::Kind::semaphore, ref_); }

  DWORD wait(DWORD milliseconds) override { return table_->wait_semaphore(ref_, milliseconds); }
  bool release(LONG count, LONG* previous) override { return table_->release_semaphore(ref_, count, previous); }
  bool mark_hand_off() override { return table_->mark_hand_off(ref_); }

 private:
  const std::shared_ptr<SharedNamespace> table_;
  SharedNamespace::ObjectRef ref_;
};

// This process's view of the named semaphore `name` in the current root's shared
// table, which the maker creates there (when `create`) or opens.
NamedObjects::Maker shared_semaphore(bool create, LONG initial, LONG maximum) {
  // Captures by value, since the maker outlives this call's parameters. The root is looked up when
  // the maker runs.
  return [=](std::u16string_view name, bool& existed) -> std::shared_ptr<KernelObject> {
    auto table = SharedNamespace::for_current_root();
    if (!table) return nullptr;
    auto semaphore = std::make_shared<SharedSemaphore>(std::move(table));
    bool ok = create ? semaphore->create(name, initial, maximum, existed) : semaphore->open(name);
    // On failure the half-made view is destroyed here.
    return ok ? semaphore : nullptr;
  };
}

}  // namespace

}  // namespace vqwin

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    // Checked before the name is looked at, so bad counts fail even when the named semaphore
    // exists.
    if (maximum <= 0 || initial < 0 || initial > maximum) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return vqwin::create_named_object(
        name, vqwin::ObjectKind::semaphore, true,
        [&] { return std::make_shared<vqwin::LocalSemaphore>(initial, maximum); },
        vqwin::shared_semaphore(true, initial, maximum));
  });
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&] {
    // The zero counts are never read, because the maker only opens.
    return vqwin::open_named_object(name, vqwin::ObjectKind::semaphore, true,
                                    vqwin::shared_semaphore(false, 0, 0));
  });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    // Comes before the handle lookup, so a bad count on a bad handle reports the parameter.
    if (count <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto object = vqwin::HandleTable::instance().get<vqwin::Semaphore>(semaphore);
    if (!object) return FALSE;
    return object->release(count, previous) ? TRUE : FALSE;
  });
}

BOOL VqMarkHandOffSemaphore(HANDLE semaphore) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    auto object = vqwin::HandleTable::instance().get<vqwin::Semaphore>(semaphore);
    if (!object) return FALSE;
    // A LocalSemaphore keeps the base class's refusal; a SharedSemaphore passes the mark to the
    // table.
    return object->mark_hand_off() ? TRUE : FALSE;
  });
}
