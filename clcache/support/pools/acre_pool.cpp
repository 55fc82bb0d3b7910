/*
 * Hands out blocks from acres, each with its own free list. allocBatch tries the hinted acre, then
 * the list from the newest, and adds an acre if none has enough free blocks; freeBlock finds the
 * acre through the block's header and may give it back. New acres join at the head, so
 * shrinkToBlocks works from the tail. Each change to an acre has to keep m_acres, m_completelyFree
 * and m_hint in step.
 */
#include "clcache/support/pools/acre_pool.h"

#include <new>

#include "core/core_error.h"
#include "platform/win32/win_types.h"

using vq::core::EVQCoreException;
using vq::pools::kBlockFree;
using vq::pools::kBlockInUse;

namespace {

constexpr uint32_t kAcreHeaderSize = 32;
static_assert(vq::pools::roundTo16(sizeof(AcreElementHeader)) == kAcreHeaderSize);
constexpr uint32_t kEvictChunk = 256;

}  // namespace

void CAcre::pushFree(AcreElementHeader* header) {
  header->mark = kBlockFree;
  header->previous = nullptr;
  header->next = freeHead;
  if (freeHead) {
    freeHead->previous = header;
  } else {
    freeTail = header;
  }
  freeHead = header;
  ++freeCount;
}

// The free list must not be empty; allocBatch checks freeCount before it pops.
AcreElementHeader* CAcre::popFree() {
  AcreElementHeader* header = freeHead;
  freeHead = static_cast<AcreElementHeader*>(header->next);
  if (freeHead) {
    freeHead->previous = nullptr;
  } else {
    freeTail = nullptr;
  }
  --freeCount;
  header->mark = kBlockInUse;
  header->previous = header->next = nullptr;
  return header;
}

CVQAcrePoolST::CVQAcrePoolST(uint32_t elementSize)
    : CVQAbstractPool(elementSize, kAcreHeaderSize, "APST"), m_stride(CVQAbstractPool::getBlockSize()) {}

// Blocks still in use go with their acres, and the evict table is not told.
CVQAcrePoolST::~CVQAcrePoolST() {
  markDestroyed();
  while (m_head) releaseAcre(m_head);
}

void CVQAcrePoolST::setGrowth(uint32_t count) {
  // Totals are the acre count times the growth count, so the latter must not change while acres
  // exist.
  if (m_acres > 0) throw EVQCoreException(E_FAIL);
  setGrowthCount(count < 2 ? 2 : count);
}

bool CVQAcrePoolST::containsBlock(DLListElementHeader* header) {
  auto at = reinterpret_cast<char*>(header);
  for (CAcre* acre = m_head; acre; acre = acre->next) {
    // Addresses are compared as integers: the header may lie in no acre at all.
    auto offset = uintptr_t(at) - uintptr_t(acre->area);
    // The mark is read only once the address is known to be a block start inside an acre. At a
    // stride of 48, offset 96 is block 2, while 100 is refused.
    if (uintptr_t(at) >= uintptr_t(acre->area) && offset < size_t(acre->capacity) * m_stride)
      return offset % m_stride == 0 && header->mark == kBlockInUse;
  }
  return false;
}

void CVQAcrePoolST::allocBatch(void** addresses, uint32_t count) {
  if (count > blocksPerAcre()) throw EVQCoreException(vq::pools::kBatchTooLarge);
  if (count == 0) return;
  CAcre* found = m_hint && m_hint->freeCount >= count ? m_hint : nullptr;
  for (CAcre* acre = m_head; !found && acre; acre = acre->next) {
    if (acre->freeCount >= count) {
      found = acre;
      m_hint = acre;
    }
  }
  if (!found) {
    if (!mayAddAcre()) throw EVQCoreException(vq::pools::kPoolExhausted);
    found = addAcre();
  }
  // count is above 0 here, so a completely free acre stops being one. This also covers a new acre,
  // which addAcre has just counted.
  if (found->freeCount == found->capacity) --m_completelyFree;
  for (uint32_t i = 0; i < count; ++i) addresses[i] = elementOf(found->popFree());
  addInUse(count);
}

DLListElementHeader* CVQAcrePoolST::allocBlock() {
  void* address = nullptr;
  allocBatch(&address, 1);
  return headerOf(address);
}

void CVQAcrePoolST::freeBlock(DLListElementHeader* header) {
  checkFree(header);
  auto block = static_cast<AcreElementHeader*>(header);
  CAcre* acre = block->acre;
  acre->pushFree(block);
  addInUse(-1);
  if (acre->freeCount < acre->capacity) return;
  uint32_t total = getTotalBlocks();
  // m_completelyFree does not include this acre yet. It is kept if the rest would fall below the
  // minimum, or if fewer than two others are completely free. With 154 blocks per acre and a
  // minimum of 200, two acres hold 308, less than 200 + 154, so it stays.
  if (uint64_t(total) < uint64_t(minimumBlocks()) + blocksPerAcre() || m_completelyFree < 2) {
    ++m_completelyFree;
    return;
  }
  releaseAcre(acre);
}

uint32_t CVQAcrePoolST::getTotalBlocks() { return m_acres * blocksPerAcre(); }

void CVQAcrePoolST::reserveBlocks(uint32_t n) {
  // With 0 blocks per acre the total would never grow and the loop would not end.
  while (getTotalBlocks() < n && mayAddAcre() && blocksPerAcre() > 0) {
    try {
      addAcre();
    } catch (const EVQCoreException&) {
      return;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

int32_t CVQAcrePoolST::shrinkToBlocks(uint32_t n) {
  const CacheEvictTable* evictTable = table();
  if (evictTable) {
    int32_t begun = evictTable->begin(this);
    if (begun < 0) return begun;
  }
  // Whole acres go, so the total can end below n: with 154 blocks per acre and n = 200, 462 goes
  // to 308 and then 154.
  while (getTotalBlocks() > n && m_tail) {
    CAcre* acre = m_tail;
    bool wasFree = acre->freeCount == acre->capacity;
    if (!wasFree) {
      if (!evictTable) throw EVQCoreException(vq::pools::kPoolBelowInUse);
      void* chunk[kEvictChunk];
      uint32_t collected = 0;
      uint32_t evicted = 0;
      for (uint32_t i = 0; i < acre->capacity; ++i) {
        AcreElementHeader* block = acre->block(i);
        if (block->mark != kBlockInUse) continue;
        chunk[collected++] = elementOf(block);
        // Passes the elements on in full chunks, the rest after the loop: 600 in use go as 256,
        // 256 and 88. The acre's memory is still there during these calls.
        if (collected == kEvictChunk) {
          evictTable->evict(this, chunk, collected);
          evicted += collected;
          collected = 0;
        }
      }
      if (collected > 0) {
        evictTable->evict(this, chunk, collected);
        evicted += collected;
      }
      // These blocks leave with their acre and are not put on its free list, so the count is
      // lowered in one step.
      addInUse(-int64_t(evicted));
    }
    // releaseAcre does not adjust this counter, so its caller does.
    if (wasFree) --m_completelyFree;
    releaseAcre(acre);
  }
  if (evictTable) return evictTable->end(this);
  return int32_t(getTotalBlocks());
}

CAcre* CVQAcrePoolST::addAcre() {
  uint32_t capacity = blocksPerAcre();
  char* area = static_cast<char*>(allocate(size_t(capacity) * m_stride));
  // The nothrow form lets the area be freed before the failure is reported.
  CAcre* acre = new (std::nothrow) CAcre;
  if (!acre) {
    freeMemory(area);
    throw EVQCoreException(E_OUTOFMEMORY);
  }
  acre->stride = uint32_t(m_stride);
  acre->capacity = capacity;
  acre->area = area;
  // Pushed from the last, so that the free list runs in address order.
  for (uint32_t i = capacity; i-- > 0;) {
    AcreElementHeader* block = acre->block(i);
    block->acre = acre;
    acre->pushFree(block);
  }
  acre->next = m_head;
  if (m_head) {
    m_head->previous = acre;
  } else {
    m_tail = acre;
  }
  m_head = acre;
  ++m_acres;
  ++m_completelyFree;
  m_hint = acre;
  return acre;
}

void CVQAcrePoolST::releaseAcre(CAcre* acre) {
  unlink(acre);
  freeMemory(acre->area);
  delete acre;
}

void CVQAcrePoolST::unlink(CAcre* acre) {
  if (acre->previous) {
    acre->previous->next = acre->next;
  } else {
    m_head = acre->next;
  }
  if (acre->next) {
    acre->next->previous = acre->previous;
  } else {
    m_tail = acre->previous;
  }
  --m_acres;
  // A hint left on a deleted acre would be read by the next allocBatch.
  if (m_hint == acre) m_hint = nullptr;
}

bool CVQAcrePoolST::mayAddAcre() const {
  uint32_t maximum = maximumBlocks();
  // Only whole acres within the maximum count: 400 blocks at 154 per acre allow two, and a maximum
  // below 154 allows none.
  return !maximum || (blocksPerAcre() > 0 && m_acres < maximum / blocksPerAcre());
}
