/*
 * Hands out buffers from one free list per size class and falls back to malloc when the list is
 * empty, the lock is busy or the size is too large. Get rounds the caller's size up to the class
 * size, and Put derives the list from that size, so the two must agree. Init must come first, and
 * Destroy frees just what lies in the lists, not buffers still held by callers.
 */
#include "clcache/support/buffers/dyna_buf.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "clcache/request/request_frame.h"
#include "core/vq_sync.h"

namespace {

#ifndef NDEBUG
// The hidden word keeps the class (or kBypass) in front of the buffer, 16 bytes so the
// buffer keeps malloc's alignment.
constexpr size_t kHeader = 16;
#else
constexpr size_t kHeader = 0;
#endif
constexpr uint32_t kBypass = 0xFF;

// Class 0 is 2048 bytes and class 7 is 2048 << 7 = 262144.
uint32_t classSize(int c) { return VcdeDynaBufTable::kSmallest << c; }

uint8_t* allocate(size_t size, [[maybe_unused]] uint32_t mark) {
  auto* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
#ifndef NDEBUG
  std::memcpy(block, &mark, sizeof mark);
#endif
  return block + kHeader;
}

void release(void* buffer) { std::free(static_cast<uint8_t*>(buffer) - kHeader); }

[[maybe_unused]] uint32_t markOf(void* buffer) {
  uint32_t mark = 0;
  std::memcpy(&mark, static_cast<uint8_t*>(buffer) - kHeader, sizeof mark);
  return mark;
}

class TableLock {
 public:
  // This form waits for the mutex; Destroy uses it because it has to empty the lists, while Get
  // and Put use tryTake.
  explicit TableLock(VcdeDynaBufTable* table) : mutex_(table->mutex) { VQMutexAcquire(mutex_); }
  ~TableLock() {
    if (mutex_) VQMutexRelease(mutex_);
  }
  // A copy would release the mutex twice. tryTake can still return by value because C++17 builds
  // the result in place.
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // The table's lock when no other thread holds it, else none: a thread that finds the
  // lists busy allocates or frees by itself instead of queueing behind the lock, so
  // eight threads cost what the allocator costs them (the lists still serve whoever
  // finds them free).
  static TableLock tryTake(VcdeDynaBufTable* table) {
    return TableLock(VQMutexTryAcquire(table->mutex) >= 0 ? table->mutex : nullptr, 0);
  }
  bool held() const { return mutex_ != nullptr; }

 private:
  // Adopts a mutex that is already taken, or null for none; the unused int keeps it apart from the
  // acquiring constructor.
  TableLock(VQHANDLE taken, int) : mutex_(taken) {}
  VQHANDLE mutex_;
};

void* nextOf(void* buffer) {
  void* next;
  std::memcpy(&next, buffer, sizeof next);
  return next;
}

}  // namespace

// For 5000 the loop passes 2048 and 4096 and stops at 8192, class 2.
int VcdeDynaBufClass(uint32_t size) {
  int c = 0;
  while (c < VcdeDynaBufTable::kClasses - 1 && size > classSize(c)) ++c;
  return c;
}

void VcdeDynaBufInit(VcdeDynaBufTable* table) {
  for (void*& list : table->lists) list = nullptr;
  if (!table->locked) {
    table->locked = 1;
    VQMutexCreate("vcde::DynaBufTable", 0, &table->mutex);
  }
}

uint8_t* VcdeDynaBufGet(VcdeDynaBufTable* table, uint32_t* size) {
  // The size stays as asked, above the largest class, so Put will later free this buffer instead
  // of listing it.
  if (*size > VcdeDynaBufTable::kLargest) return allocate(*size, kBypass);
  int c = VcdeDynaBufClass(*size);
  *size = classSize(c);
  {
    TableLock lock = TableLock::tryTake(table);
    if (void* head = lock.held() ? table->lists[c] : nullptr) {
      table->lists[c] = nextOf(head);
      return static_cast<uint8_t*>(head);
    }
  }
  return allocate(*size, uint32_t(c));
}

uint8_t* VcdeDynaBufGetZeroed(VcdeDynaBufTable* table, uint32_t* size) {
  uint8_t* buffer = VcdeDynaBufGet(table, size);
  if (buffer) std::memset(buffer, 0, *size);
  return buffer;
}

void VcdeDynaBufPut(VcdeDynaBufTable* table, void* buffer, uint32_t size) {
  if (!buffer) return;
  if (size == 0 || size > VcdeDynaBufTable::kLargest) {
    release(buffer);
    return;
  }
  int c = VcdeDynaBufClass(size);
  assert(markOf(buffer) == uint32_t(c) && "a buffer put back under another class than it was got");
  TableLock lock = TableLock::tryTake(table);
  if (!lock.held()) {
    release(buffer);
    return;
  }
  // The link is stored in the buffer itself, so its first bytes are lost once it is put back.
  std::memcpy(buffer, &table->lists[c], sizeof(void*));
  table->lists[c] = buffer;
}

int VcdeDynaBufEnsure(VcdeDynaBufTable* table, uint8_t** buffer, uint32_t* size, uint32_t needed, bool keep) {
  if (*buffer && *size >= needed) return 0;
  uint32_t newSize = needed;
  uint8_t* fresh = VcdeDynaBufGet(table, &newSize);
  if (!fresh) return -1;
  if (*buffer) {
    // The old size is below needed here, so the copy fits the new buffer. The old one is put back
    // only after the new one was obtained, which keeps it intact on failure.
    if (keep) std::memcpy(fresh, *buffer, *size);
    VcdeDynaBufPut(table, *buffer, *size);
  }
  *buffer = fresh;
  *size = newSize;
  return 0;
}

void VcdeDynaBufFreeFrameBuffers(VcdeDynaBufTable* table, VcdeRequestFrame* frame) {
  for (VcdeTempBuffer& temp : frame->tempBuffers) {
    VcdeDynaBufPut(table, temp.data, temp.size);
    temp = {};
  }
}

void VcdeDynaBufDestroy(VcdeDynaBufTable* table) {
  if (!table->locked) return;
  {
    // The inner block ends the lock before the mutex is destroyed below.
    TableLock lock(table);
    for (void*& list : table->lists) {
      while (list) {
        void* next = nextOf(list);
        release(list);
        list = next;
      }
    }
  }
  VQMutexDestroy(table->mutex);
  table->mutex = VQ_NO_HANDLE;
  table->locked = 0;
}
