/*
 * Translates a pool's byte and address calls into the block calls that each kind implements. alloc
 * takes a block and answers the element behind its header; free steps back from the element to the
 * header and passes that on. Block counts come from dividing bytes by the stride, and a maximum of
 * 0 means no bound. Nothing here locks, so the kind has to serialise changes to the bounds and the
 * in-use list.
 */
#include "clcache/support/pools/abstract_pool.h"

#include <cstdlib>
#include <cstring>

#include "core/core_error.h"
#include "platform/win32/win_types.h"

using vq::core::EVQCoreException;

// The element is padded to 4 bytes, then header and element together to 16: a header of 32 and an
// element of 10 give 32 + 12 = 44, so a stride of 48.
CVQAbstractPool::CVQAbstractPool(uint32_t elementSize, uint32_t headerSize, const char tag[4])
    // The growth count comes from the size as given: 65536 / 424 = 154.
    : m_growth(elementSize ? 65536 / elementSize : 65536),
      m_elementSize((elementSize + 3) & ~3u),
      m_headerSize(headerSize),
      m_stride(uint32_t(vq::pools::roundTo16(size_t(headerSize) + ((elementSize + 3) & ~3u)))) {
  std::memcpy(m_tag, tag, 4);
  m_tag[4] = 0;
}

CVQAbstractPool::~CVQAbstractPool() = default;

void CVQAbstractPool::setMaxBytes(uint32_t bytes) {
  if (bytes == 0) {
    setMaxBlocks(0);
    return;
  }
  uint32_t n = bytes / getBlockSize();
  // At least one block, because 0 would mean no maximum at all.
  if (n == 0) n = 1;
  // Shrinks before the bound is stored, so a failed shrink leaves the old maximum in place.
  int32_t shrunk = shrinkToBlocks(n);
  if (shrunk < 0) throw EVQCoreException(shrunk);
  setMaxBlocks(n);
}

void CVQAbstractPool::setMinBytes(uint32_t bytes) {
  // One block more than the whole blocks that fit: at a stride of 48, 96 bytes give 3.
  uint32_t n = bytes / getBlockSize() + 1;
  setMinBlocks(n);
  reserveBlocks(n);
}

// Widened before multiplying, so the product is not cut to 32 bits.
uint64_t CVQAbstractPool::getTotalBytes() { return uint64_t(getBlockSize()) * getTotalBlocks(); }

uint64_t CVQAbstractPool::getBytesInUse() { return uint64_t(m_stride) * m_inUse.load(std::memory_order_relaxed); }

void CVQAbstractPool::allocBatch(void**, uint32_t) { throw EVQCoreException(E_NOTIMPL); }

void* CVQAbstractPool::alloc() { return elementOf(allocBlock()); }

void CVQAbstractPool::free(void* address) {
  if (!address) throw EVQCoreException(E_INVALIDARG);
  freeBlock(headerOf(address));
}

void CVQAbstractPool::setUserValue1(uintptr_t value) { m_userValue1 = value; }

void CVQAbstractPool::setUserValue2(uintptr_t value) { m_userValue2 = value; }

// Null is refused first, since stepping back from it would give a meaningless header address.
bool CVQAbstractPool::contains(void* address) { return address && containsBlock(headerOf(address)); }

uint32_t CVQAbstractPool::getBlockSize() { return m_stride; }

void CVQAbstractPool::setMaxBlocks(uint32_t n) {
  if (n == 0) {
    m_maximum = 0;
    return;
  }
  uint32_t inUse = blocksInUse();
  if (n < inUse) n = inUse;
  if (n < m_minimum) n = m_minimum;
  m_maximum = n;
}

void CVQAbstractPool::setMinBlocks(uint32_t n) { m_minimum = m_maximum && n > m_maximum ? m_maximum : n; }

DLListElementHeader* CVQAbstractPool::allocateBlock() {
  return static_cast<DLListElementHeader*>(allocate(m_stride));
}

void* CVQAbstractPool::allocate(size_t bytes) {
  // malloc(0) may answer null, which would be taken for lack of memory.
  void* memory = std::malloc(bytes ? bytes : 1);
  if (!memory) throw EVQCoreException(E_OUTOFMEMORY);
  return memory;
}

void* CVQAbstractPool::reallocate(void* memory, size_t bytes) {
  if (bytes == 0) {
    std::free(memory);
    return nullptr;
  }
  void* moved = std::realloc(memory, bytes);
  // After a failed realloc the old memory is still valid and still belongs to the caller.
  if (!moved) throw EVQCoreException(E_OUTOFMEMORY);
  return moved;
}

void CVQAbstractPool::releaseBlock(DLListElementHeader* header) { std::free(header); }

void CVQAbstractPool::freeMemory(void* memory) { std::free(memory); }

void CVQAbstractPool::checkFree(const DLListElementHeader* header) const {
  if (m_mark != vq::pools::kPoolValid || !header || header->mark != vq::pools::kBlockInUse)
    throw EVQCoreException(E_INVALIDARG);
}

void CVQAbstractPool::linkInUse(DLListElementHeader* header) {
  header->previous = nullptr;
  header->next = m_inUseHead;
  if (m_inUseHead) {
    m_inUseHead->previous = header;
  } else {
    m_inUseTail = header;
  }
  m_inUseHead = header;
}

// A missing neighbour means the block was the head or the tail, which then moves on. The block's
// own links keep their old values.
void CVQAbstractPool::unlinkInUse(DLListElementHeader* header) {
  if (header->previous) {
    header->previous->next = header->next;
  } else {
    m_inUseHead = header->next;
  }
  if (header->next) {
    header->next->previous = header->previous;
  } else {
    m_inUseTail = header->previous;
  }
}
