// The common part of every pool: counters, bounds, the block geometry, the system
// allocator over malloc, and the pool slots that only turn bytes into blocks. The
// kinds implement slots 12 to 17.
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/support/pools/pool.h"

class CVQAbstractPool : public CVQPool, public CSysAllocator {
 public:
  CVQAbstractPool(uint32_t elementSize, uint32_t headerSize, const char tag[4]);
  ~CVQAbstractPool() override;
  CVQAbstractPool(const CVQAbstractPool&) = delete;
  CVQAbstractPool& operator=(const CVQAbstractPool&) = delete;

  // Pool slots 1 to 10.
  void setMaxBytes(uint32_t bytes) override;
  void setMinBytes(uint32_t bytes) override;
  uint64_t getTotalBytes() override;
  uint64_t getBytesInUse() override;
  void allocBatch(void** addresses, uint32_t count) override;
  void* alloc() override;
  void free(void* address) override;
  void setUserValue1(uintptr_t value) override;
  void setUserValue2(uintptr_t value) override;

  // Slots 11 to 20.
  // Whether `address` is the element of a block in use of this pool.
  virtual bool contains(void* address);
  virtual bool containsBlock(DLListElementHeader* header) = 0;
  virtual DLListElementHeader* allocBlock() = 0;
  virtual void freeBlock(DLListElementHeader* header) = 0;
  virtual uint32_t getTotalBlocks() = 0;
  // Grows until at least n blocks are owned (never past a maximum); a failing or empty
  // growth step ends it quietly.
  virtual void reserveBlocks(uint32_t n) = 0;
  // Reduces the owned blocks to n; answers the kind's result.
  virtual int32_t shrinkToBlocks(uint32_t n) = 0;
  // The stride of one block: header + element rounded up to 16.
  virtual uint32_t getBlockSize();
  // 0: none; else the largest of n, the blocks in use and the minimum.
  virtual void setMaxBlocks(uint32_t n);
  // n, but not above a maximum that is set.
  virtual void setMinBlocks(uint32_t n);

  // The system allocator.
  DLListElementHeader* allocateBlock() override;
  void* allocate(size_t bytes) override;
  void* reallocate(void* memory, size_t bytes) override;
  void releaseBlock(DLListElementHeader* header) override;
  void freeMemory(void* memory) override;

  uint32_t headerSize() const { return m_headerSize; }
  uint32_t elementSize() const { return m_elementSize; }
  uint32_t growthCount() const { return m_growth; }
  uint32_t maximumBlocks() const { return m_maximum; }
  uint32_t minimumBlocks() const { return m_minimum; }
  uint32_t blocksInUse() const { return m_inUse.load(std::memory_order_relaxed); }
  const char* tag() const { return m_tag; }

  DLListElementHeader* headerOf(void* address) const {
    return reinterpret_cast<DLListElementHeader*>(static_cast<char*>(address) - m_headerSize);
  }
  void* elementOf(DLListElementHeader* header) const { return reinterpret_cast<char*>(header) + m_headerSize; }

 protected:
  // E_INVALIDARG unless this pool is alive and `header` is marked in use: a second free
  // or a foreign address changes nothing.
  void checkFree(const DLListElementHeader* header) const;
  void setGrowthCount(uint32_t count) { m_growth = count; }
  void addInUse(int64_t delta) {
    m_inUse.store(uint32_t(int64_t(m_inUse.load(std::memory_order_relaxed)) + delta), std::memory_order_relaxed);
  }
  void setMinimum(uint32_t n) { m_minimum = n; }
  // Invalidates the pool mark while it goes.
  void markDestroyed() { m_mark = 0xFFFFFFFF; }
  // The in-use list both kinds keep, newest first, under the kind's serialisation.
  void linkInUse(DLListElementHeader* header);
  void unlinkInUse(DLListElementHeader* header);
  DLListElementHeader* inUseHead() const { return m_inUseHead; }

 private:
  // Written under the kind's serialisation, read without it by getBytesInUse.
  std::atomic<uint32_t> m_inUse{0};
  uint32_t m_growth;
  uint32_t m_elementSize;
  uint32_t m_headerSize;
  uint32_t m_stride;
  uint32_t m_maximum = 0;
  uint32_t m_minimum = 0;
  uint32_t m_mark = vq::pools::kPoolValid;
  uintptr_t m_userValue1 = 0;
  uintptr_t m_userValue2 = 0;
  char m_tag[5];
  DLListElementHeader* m_inUseHead = nullptr;
  DLListElementHeader* m_inUseTail = nullptr;
};
