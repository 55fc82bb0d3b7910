/*
 * Hands out cursor records from two handle pools and counts their references. The interface
 * version picks the pool at creation; later the handle's size alone tells which pool it came from.
 * Creation and lookup each give the caller a reference to release, and the release that drops the
 * last one returns the handle and frees the buffers the record owns.
 */
#include "clcache/files/file_list/cursors.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "clcache/files/file_list/afl.h"
#include "clcache/files/file_list/afl_cached.h"
#include "clcache/records/locks/lock_table.h"
#include "clcache/request/request_frame.h"
#include "clcache/support/pools/pool_api.h"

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
  // Version 0x700 itself still gets a 16-bit handle; 0x701 is the first to use the wide pool.
  CVQHandlePool* pool = frame.interfaceVersion > kWideInterface ? list.wideCursorPool : list.cursorPool;
  uint32_t handle = 0;
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(list.cursorMutex);
    if (pool == nullptr || HandlePoolAlloc(pool, &handle, &block) != 0) return nullptr;
  }
  std::memset(block, 0, sizeof(VcdeCursorRecord));
  auto* record = static_cast<VcdeCursorRecord*>(block);
  record->handle = handle;
  record->references = 1;
  // The empty lock list has its own marker, so it is set after the zeroing.
  record->cursor.recordLocks = kNoRecordLock;
  TrackerAddOne(list.tags, list.cursorTag, sizeof(VcdeCursorRecord));
  return &record->cursor;
}

VcdeCursor* CursorFind(VcdeFileList& list, uint32_t handle) {
  CVQHandlePool* pool = poolOf(list, handle);
  void* block = nullptr;
  // Held across the lookup and the count: the last release gives the handle back
  // under it, so a cursor found here is not yet freed; one whose count already fell
  // to 0 is not taken again.
  std::lock_guard<std::mutex> hold(list.cursorMutex);
  if (pool == nullptr || HandlePoolGetPointer(pool, handle, &block) != 0) return nullptr;
  std::atomic_ref<int32_t> references(static_cast<VcdeCursorRecord*>(block)->references);
  int32_t count = references.load(std::memory_order_acquire);
  // A failed exchange reloads the count, so each round checks again that it has not fallen to 0.
  do {
    if (count <= 0) return nullptr;
  } while (!references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
  return static_cast<VcdeCursor*>(block);
}

void CursorRelease(VcdeFileList& list, VcdeCursor* cursor) {
  VcdeCursorRecord* record = CursorRecordOf(cursor);
  // fetch_sub gives the count before the drop, so 1 means this was the last reference.
  if (std::atomic_ref<int32_t>(record->references).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Copied out first, because the record may be reused as soon as its handle is back in the pool.
  // Entries may be null, which free accepts.
  void* const owned[4] = {cursor->serverBuffer, cursor->secondSaveBuffer, record->tableName, record->pendingRequest};
  {
    std::lock_guard<std::mutex> hold(list.cursorMutex);
    HandlePoolFree(poolOf(list, record->handle), record->handle);
  }
  for (void* block : owned) std::free(block);
  TrackerSubOne(list.tags, list.cursorTag, sizeof(VcdeCursorRecord));
}
