/*
 * Serves blocks from a stack of free ones and grows by a step when the stack is empty. Blocks in
 * use sit on the base class's list, and the total is those plus the free count. New blocks enter
 * through freeBlock, so growth and ordinary frees share one path, including its trim.
 */
#include "clcache/support/pools/pool_st.h"

#include <exception>

#include "core/core_error.h"

using vq::core::EVQCoreException;
using vq::pools::kBlockFree;
using vq::pools::kBlockInUse;

// Ties the default header size of 32 in the constructors to the real size of the header.
static_assert(vq::pools::roundTo16(sizeof(DLListElementHeader)) == 32);

CVQPoolST::CVQPoolST(uint32_t elementSize, const char*, uint32_t headerSize) : CVQAbstractPool(elementSize, headerSize, "PLST") {}

CVQPoolST::~CVQPoolST() {
  markDestroyed();
  while (DLListElementHeader* header = inUseHead()) {
    unlinkInUse(header);
    releaseBlock(header);
  }
  // With a minimum still set, trimTo would hold free blocks back; at 0 it releases them all.
  setMinimum(0);
  trimTo(0);
}

void CVQPoolST::setGrowth(uint32_t count) { setGrowthCount(count < 2 ? 2 : count); }

bool CVQPoolST::containsBlock(DLListElementHeader* header) {
  for (DLListElementHeader* at = inUseHead(); at; at = at->next)
    if (at == header) return true;
  return false;
}

DLListElementHeader* CVQPoolST::allocBlock() {
  // grow either leaves a block on the stack or throws, so the top is not null below.
  if (!m_freeTop) grow();
  DLListElementHeader* header = m_freeTop;
  m_freeTop = header->next;
  --m_freeCount;
  header->mark = kBlockInUse;
  linkInUse(header);
  addInUse(1);
  return header;
}

void CVQPoolST::freeBlock(DLListElementHeader* header) {
  checkFree(header);
  header->mark = kBlockFree;
  unlinkInUse(header);
  header->previous = nullptr;
  header->next = m_freeTop;
  m_freeTop = header;
  ++m_freeCount;
  addInUse(-1);
  uint32_t growth = growthCount();
  // With a growth of 154, the 616th free block trims the stack to 308. The gap keeps a caller
  // hovering around one size from growing and trimming in turn.
  if (growth && m_freeCount >= 4 * growth) trimTo(2 * growth);
}

uint32_t CVQPoolST::getTotalBlocks() { return blocksInUse() + m_freeCount; }

// The minimum must already cover `n`: blocks are added through freeBlock, whose trim could
// otherwise drop them again.
void CVQPoolST::reserveBlocks(uint32_t n) {
  // Never past a maximum, and a step that adds nothing ends it: a minimum above the
  // maximum must not loop for ever.
  uint32_t maximum = maximumBlocks();
  if (maximum && n > maximum) n = maximum;
  while (getTotalBlocks() < n) {
    try {
      if (grow() == 0) return;
    } catch (const EVQCoreException&) {
      return;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

int32_t CVQPoolST::shrinkToBlocks(uint32_t n) {
  if (n < blocksInUse()) throw EVQCoreException(vq::pools::kPoolBelowInUse);
  trimTo(n - blocksInUse());
  return 0;
}

uint32_t CVQPoolST::grow() {
  uint32_t n = growthCount();
  uint32_t total = getTotalBlocks();
  uint32_t maximum = maximumBlocks();
  // With a maximum of 10 and a growth of 154, an empty pool adds 10; at 10 blocks the step becomes
  // 0.
  if (maximum && uint64_t(total) + n > maximum) n = maximum > total ? maximum - total : 0;
  uint32_t added = 0;
  std::exception_ptr failure;
  for (; added < n; ++added) {
    DLListElementHeader* header;
    try {
      header = allocateBlock();
    } catch (...) {
      // The blocks made so far stay; the step fails only when it added none.
      failure = std::current_exception();
      break;
    }
    // freeBlock accepts a block only as one in use, so a new block is marked, linked and counted
    // first.
    header->mark = kBlockInUse;
    linkInUse(header);
    addInUse(1);
    freeBlock(header);
  }
  if (!m_freeTop) {
    if (failure) std::rethrow_exception(failure);
    throw EVQCoreException(vq::pools::kPoolExhausted);
  }
  return added;
}

void CVQPoolST::trimTo(uint32_t keep) {
  uint32_t inUse = blocksInUse();
  // The test ensures that the minimum exceeds the blocks in use, so the subtraction cannot wrap.
  if (uint64_t(inUse) + keep < minimumBlocks()) keep = minimumBlocks() - inUse;
  while (m_freeCount > keep && m_freeTop) {
    DLListElementHeader* header = m_freeTop;
    m_freeTop = header->next;
    --m_freeCount;
    releaseBlock(header);
  }
}

