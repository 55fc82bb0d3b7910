/*
 * Keeps free blocks on many small stacks and blocks in use on one shared list; an allocation or a
 * free moves a block from one to the other. The pool lock guards the slots, the counters and the
 * in-use list, while a stack's own lock guards its top and count. Where both are held, the pool
 * lock was taken first. Allocation drops the pool lock before it pops and takes it again only
 * after letting the stack go, so a free may wait for a stack under the pool lock without a
 * deadlock.
 */
#include "clcache/support/pools/pool_mt.h"

#include <cstdio>

#include "core/core_error.h"
#include "core/vq_sync.h"
#include "platform/win32/win_types.h"

using vq::core::check;
using vq::core::EVQCoreException;
using vq::pools::kBlockFree;
using vq::pools::kBlockInUse;

namespace {

constexpr size_t kFirstSlots = 16;
constexpr uint32_t kListsPerStep = 2;  // also the full lists kept
constexpr size_t kNameRoom = 99;

// Holds a core-runtime mutex for a scope.
class Held {
 public:
  // A failed acquire throws from the constructor, so the destructor does not run and a lock never
  // gained is not released.
  explicit Held(VQHANDLE mutex) : m_mutex(mutex) { check(VQMutexAcquire(mutex)); }
  ~Held() { VQMutexRelease(m_mutex); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  VQHANDLE m_mutex;
};

}  // namespace

CVQPoolMT::CVQPoolMT(uint32_t elementSize, const char* name, uint32_t headerSize)
    : CVQAbstractPool(elementSize, headerSize, "PLMT"),
      m_name(name ? std::string(name).substr(0, kNameRoom) : std::string()),
      m_blocksPerList(growthCount()) {
  check(VQMutexCreate(m_name.c_str(), VQ_MUTEX_SPIN, &m_lock));
}

CVQPoolMT::~CVQPoolMT() {
  {
    // The scope ends before VQMutexDestroy, so the lock is released before it is destroyed. Blocks
    // in use must reach a list first, because discardList releases just what its list holds.
    Held held(m_lock);
    while (DLListElementHeader* header = inUseHead()) {
      unlinkInUse(header);
      // Back into a list with room, as a free would, but never discarding lists.
      FreeList* list = lockListWithRoom();
      header->mark = kBlockFree;
      header->next = list->top;
      list->top = header;
      ++list->count;
      VQMutexRelease(list->lock);
      addInUse(-1);
    }
    markDestroyed();
    for (size_t slot = 0; slot < m_slotCount; ++slot)
      if (m_slots[slot]) discardList(slot);
    freeMemory(m_slots);
    m_slots = nullptr;
  }
  VQMutexDestroy(m_lock);
}

void CVQPoolMT::lockPool() { check(VQMutexAcquire(m_lock)); }

void CVQPoolMT::unlockPool() { VQMutexRelease(m_lock); }

void CVQPoolMT::setMaxBytes(uint32_t bytes) {
  Held held(m_lock);
  CVQAbstractPool::setMaxBytes(bytes);
}

void CVQPoolMT::setMinBytes(uint32_t bytes) {
  Held held(m_lock);
  CVQAbstractPool::setMinBytes(bytes);
}

void CVQPoolMT::setGrowth(uint32_t count) {
  Held held(m_lock);
  // The total is lists times blocks per list, so changing the second factor while lists exist
  // would falsify it.
  if (m_lists.load(std::memory_order_relaxed) > 0) throw EVQCoreException(E_FAIL);
  uint32_t n = count < 2 ? 2 : count;
  setGrowthCount(n);
  m_blocksPerList = n;
}

bool CVQPoolMT::containsBlock(DLListElementHeader* header) {
  Held held(m_lock);
  // Compares pointers and never reads through `header`, so an address the pool did not give simply
  // answers false.
  for (DLListElementHeader* at = inUseHead(); at; at = at->next)
    if (at == header) return true;
  return false;
}

DLListElementHeader* CVQPoolMT::allocBlock() {
  FreeList* list;
  {
    Held held(m_lock);
    list = lockListWithBlocks();
    if (!list) {
      grow();
      list = lockListWithBlocks();
      if (!list) throw EVQCoreException(vq::pools::kPoolExhausted);
    }
    // Done under both locks and before the pop, while the list still counts as full.
    if (list->count == list->capacity) --m_fullLists;
  }
  // Only the list lock: other threads allocate from other lists meanwhile.
  DLListElementHeader* header = list->top;
  list->top = header->next;
  --list->count;
  header->mark = kBlockInUse;
  VQMutexRelease(list->lock);
  // Between the two locks the block is on neither the free list nor the in-use list.
  Held held(m_lock);
  linkInUse(header);
  addInUse(1);
  return header;
}

void CVQPoolMT::freeBlock(DLListElementHeader* header) {
  checkFree(header);
  Held held(m_lock);
  // Unlinking comes first, because the free stack overwrites the same `next` and `previous`
  // fields.
  unlinkInUse(header);
  FreeList* list = lockListWithRoom();
  header->mark = kBlockFree;
  header->previous = nullptr;
  header->next = list->top;
  list->top = header;
  ++list->count;
  addInUse(-1);
  if (list->count < list->capacity) {
    VQMutexRelease(list->lock);
    return;
  }
  uint32_t total = getTotalBlocks();
  // With 4 blocks per list and a minimum of 10, a filled list stays at a total of 12 (12 < 14) but
  // may go at 16, leaving 12. Even then it stays while fewer than two full lists are kept.
  if (uint64_t(total) < uint64_t(minimumBlocks()) + m_blocksPerList || m_fullLists < kListsPerStep) {
    ++m_fullLists;
    VQMutexRelease(list->lock);
    return;
  }
  VQMutexRelease(list->lock);
  // The pool lock is still held, so no thread can find the list after its own lock is released. It
  // was not added to m_fullLists, so that counter needs no correction.
  for (size_t slot = 0; slot < m_slotCount; ++slot) {
    if (m_slots[slot] == list) {
      discardList(slot);
      break;
    }
  }
}

// Read without the pool lock, hence the atomic. Writers hold that lock, so a separate load and
// store is enough for them.
uint32_t CVQPoolMT::getTotalBlocks() { return m_lists.load(std::memory_order_relaxed) * m_blocksPerList; }

void CVQPoolMT::reserveBlocks(uint32_t n) {
  Held held(m_lock);
  while (getTotalBlocks() < n) {
    try {
      grow();
    } catch (const EVQCoreException&) {
      return;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

int32_t CVQPoolMT::shrinkToBlocks(uint32_t n) {
  Held held(m_lock);
  if (n < getTotalBlocks()) throw EVQCoreException(vq::pools::kPoolBelowInUse);
  return 0;
}

// Busy lists are skipped, so null can also mean that the lists with blocks were locked by other
// threads; allocBlock then grows.
CVQPoolMT::FreeList* CVQPoolMT::lockListWithBlocks() {
  for (size_t i = 0; i < m_slotCount; ++i) {
    FreeList* list = m_slots[(m_preferred + i) % m_slotCount];
    if (!list || VQMutexTryAcquire(list->lock) < 0) continue;
    if (list->count > 0) return list;
    VQMutexRelease(list->lock);
  }
  return nullptr;
}

CVQPoolMT::FreeList* CVQPoolMT::lockListWithRoom() {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t slot = 0; slot < m_slotCount; ++slot) {
      FreeList* list = m_slots[slot];
      if (!list) continue;
      if (pass == 0) {
        if (VQMutexTryAcquire(list->lock) < 0) continue;
      } else {
        check(VQMutexAcquire(list->lock));
      }
      if (list->count < list->capacity) return list;
      VQMutexRelease(list->lock);
    }
  }
  // Every block in use came from a list, so one always has room.
  throw EVQCoreException(E_FAIL);
}

void CVQPoolMT::grow() {
  if (m_blocksPerList == 0) throw EVQCoreException(vq::pools::kPoolExhausted);
  uint32_t lists = m_lists.load(std::memory_order_relaxed);
  uint32_t add = kListsPerStep;
  if (maximumBlocks()) {
    // With a maximum of 10 and 4 blocks per list, 11 / 4 allows 2 lists, so a pool with one list
    // adds one, not two.
    uint32_t limit = uint32_t((uint64_t(maximumBlocks()) + 1) / m_blocksPerList);
    if (lists >= limit) throw EVQCoreException(vq::pools::kPoolExhausted);
    if (limit - lists < add) add = limit - lists;
  }
  bool first = true;
  for (uint32_t made = 0; made < add; ++made) {
    size_t slot = 0;
    while (slot < m_slotCount && m_slots[slot]) ++slot;
    // Slots emptied by discardList are reused first; the array doubles (16, 32, 64) when none is
    // empty.
    if (slot == m_slotCount) {
      size_t count = m_slotCount ? 2 * m_slotCount : kFirstSlots;
      auto slots = static_cast<FreeList**>(reallocate(m_slots, count * sizeof(FreeList*)));
      for (size_t i = m_slotCount; i < count; ++i) slots[i] = nullptr;
      m_slots = slots;
      m_slotCount = count;
    }
    m_slots[slot] = makeList(slot);
    m_lists.store(m_lists.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // allocBlock grows when it could take no full list, so this count is 0 there and a whole step
    // brings it to two.
    ++m_fullLists;
    if (first) m_preferred = slot;
    first = false;
  }
}

CVQPoolMT::FreeList* CVQPoolMT::makeList(size_t slot) {
  auto list = static_cast<FreeList*>(allocate(sizeof(FreeList)));
  *list = FreeList{this, nullptr, nullptr, m_blocksPerList, 0};
  char name[kNameRoom + 32];
  std::snprintf(name, sizeof name, "%s Freelist Idx %zu", m_name.c_str(), slot);
  // Made before any block, so a failure here has just the list record to give back.
  VQRESULT created = VQMutexCreate(name, 0, &list->lock);
  if (created < 0) {
    freeMemory(list);
    throw EVQCoreException(created);
  }
  try {
    for (uint32_t i = 0; i < m_blocksPerList; ++i) {
      DLListElementHeader* header = allocateBlock();
      header->mark = kBlockFree;
      header->previous = nullptr;
      header->next = list->top;
      list->top = header;
      ++list->count;
    }
  } catch (...) {
    // A failing list gives back what it made.
    while (DLListElementHeader* header = list->top) {
      list->top = header->next;
      releaseBlock(header);
    }
    VQMutexDestroy(list->lock);
    freeMemory(list);
    throw;
  }
  return list;
}

void CVQPoolMT::discardList(size_t slot) {
  FreeList* list = m_slots[slot];
  m_slots[slot] = nullptr;
  m_lists.store(m_lists.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  while (DLListElementHeader* header = list->top) {
    list->top = header->next;
    list->allocator->releaseBlock(header);
  }
  VQMutexDestroy(list->lock);
  freeMemory(list);
}

