#include "clcache/files/file_list/cursors.h"

#include <cstdlib>
#include <cstring>

#include "clcache/files/file_list/afl.h"
#include "clcache/files/file_list/afl_cached.h"
#include "clcache/records/locks/lock_table.h"
#include "clcache/request/request_frame.h"
#include "clcache/support/pools/pool_api.h"
#include "core/vq_sync.h"

namespace {
constexpr uint32_t kWideHandles = 0xFFFF;   // handles above it come from the wide pool
constexpr uint16_t kWideInterface = 0x700;  // interfaces above it get wide handles

CVQHandlePool* poolOf(VcdeFileList& list, uint32_t handle) {
  return handle > kWideHandles ? list.wideCursorPool : list.cursorPool;
}
}  // namespace

uint32_t CursorHandle(const VcdeCursor* cursor) {
  return reinterpret_cast<const VcdeCursorRecord*>(cursor)->handle;
}

VcdeCursor* CursorCreate(VcdeFileList& list, VcdeRequestFrame& frame) {
  CVQHandlePool* pool = frame.interfaceVersion > kWideInterface ? list.wideCursorPool : list.cursorPool;
  uint32_t handle = 0;
  void* block = nullptr;
  VQMutexAcquire(list.cursorMutex);
  const bool made = pool != nullptr && HandlePoolAlloc(pool, &handle, &block) == 0;
  VQMutexRelease(list.cursorMutex);
  if (!made) return nullptr;
  std::memset(block, 0, sizeof(VcdeCursorRecord));
  auto* record = static_cast<VcdeCursorRecord*>(block);
  record->handle = handle;
  record->references = 1;
  record->cursor.recordLocks = kNoRecordLock;
  TrackerAddOne(list.tags, list.cursorTag, sizeof(VcdeCursorRecord));
  return &record->cursor;
}

VcdeCursor* CursorFind(VcdeFileList& list, uint32_t handle) {
  CVQHandlePool* pool = poolOf(list, handle);
  void* block = nullptr;
  // Held across the lookup and the count, so that a release cannot free the cursor
  // between the two.
  VQMutexAcquire(list.cursorMutex);
  if (pool != nullptr && HandlePoolGetPointer(pool, handle, &block) == 0) ++static_cast<VcdeCursorRecord*>(block)->references;
  else block = nullptr;
  VQMutexRelease(list.cursorMutex);
  return static_cast<VcdeCursor*>(block);
}

void CursorRelease(VcdeFileList& list, VcdeCursor* cursor) {
  VcdeCursorRecord* record = CursorRecordOf(cursor);
  void* owned[4] = {};
  VQMutexAcquire(list.cursorMutex);
  // The handle is given back under the same hold as the last reference, so that a
  // find either came first (and holds a reference) or no longer sees the cursor.
  const bool last = --record->references <= 0;
  if (last) {
    owned[0] = cursor->serverBuffer;
    owned[1] = cursor->secondSaveBuffer;
    owned[2] = record->tableName;
    owned[3] = record->pendingRequest;
    HandlePoolFree(poolOf(list, record->handle), record->handle);
  }
  VQMutexRelease(list.cursorMutex);
  if (!last) return;
  for (void* block : owned) std::free(block);
  TrackerSubOne(list.tags, list.cursorTag, sizeof(VcdeCursorRecord));
}
