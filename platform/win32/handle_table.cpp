#include "platform/win32/handle_table.h"

#include <mutex>
#include <vector>

#include "platform/win32/api_barrier.h"

namespace vqwin {

DWORD KernelObject::wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

namespace {

// Slot i is handle (i + 1) * 4; freed slots are reused, as Windows reuses handle values.
struct Table {
  std::mutex mutex;
  std::vector<std::shared_ptr<KernelObject>> slots;  // guarded by mutex
  std::vector<size_t> free_slots;                    // guarded by mutex
};

Table& table() {
  static Table* t = new Table;  // never destroyed: handles may be closed during exit
  return *t;
}

constexpr size_t kMaxHandles = size_t{1} << 24;

bool slot_of(HANDLE handle, size_t& slot) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % 4 != 0 || value / 4 > kMaxHandles) return false;
  slot = value / 4 - 1;
  return true;
}

}  // namespace

HandleTable& HandleTable::instance() {
  static HandleTable t;
  return t;
}

HANDLE HandleTable::insert(std::shared_ptr<KernelObject> object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  size_t slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
    t.slots[slot] = std::move(object);
  } else {
    if (t.slots.size() >= kMaxHandles) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    slot = t.slots.size();
    t.slots.push_back(std::move(object));
  }
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

std::shared_ptr<KernelObject> HandleTable::lookup(HANDLE handle) {
  size_t slot;
  if (!slot_of(handle, slot)) return nullptr;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return slot < t.slots.size() ? t.slots[slot] : nullptr;
}

bool HandleTable::close(HANDLE handle) {
  size_t slot;
  std::shared_ptr<KernelObject> dropped;  // released after the lock: destructors may block
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (slot_of(handle, slot) && slot < t.slots.size() && t.slots[slot]) {
      dropped = std::move(t.slots[slot]);
      t.free_slots.push_back(slot);
    }
  }
  if (!dropped) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace vqwin

BOOL CloseHandle(HANDLE handle) {
  // The pseudo-handles name the caller and are never in the table: closing one is a
  // success that does nothing, as on Windows.
  if (handle == vqwin::kCurrentProcessPseudoHandle || handle == vqwin::kCurrentThreadPseudoHandle) return TRUE;
  return vqwin::api_barrier(FALSE, [&] { return vqwin::HandleTable::instance().close(handle) ? TRUE : FALSE; });
}
