// CVQAcrePoolST: the cache pool. Blocks are carved out of acres (one system allocation
// of a fixed number of blocks each); a batch always comes from one acre, and a shrink
// gives whole acres back, the oldest first, after telling the owner through its evict
// table which of their blocks were still in use. Single-thread: its user serialises
// every call.
#pragma once

#include "clcache/support/pools/abstract_pool.h"

class CAcre;

struct AcreElementHeader : DLListElementHeader {
  CAcre* acre;
};
static_assert(sizeof(AcreElementHeader) == 32);

class CAcre {
 public:
  CAcre* previous = nullptr;
  CAcre* next = nullptr;
  AcreElementHeader* freeHead = nullptr;
  AcreElementHeader* freeTail = nullptr;
  uint32_t stride = 0;
  uint32_t capacity = 0;
  uint32_t freeCount = 0;
  char* area = nullptr;

  AcreElementHeader* block(uint32_t index) const {
    return reinterpret_cast<AcreElementHeader*>(area + size_t(index) * stride);
  }
  void pushFree(AcreElementHeader* header);
  AcreElementHeader* popFree();
};

class CVQAcrePoolST : public CVQAbstractPool, public CVQCachePool {
 public:
  explicit CVQAcrePoolST(uint32_t elementSize);
  ~CVQAcrePoolST() override;

  // The pool slots, for both interfaces.
  void setMaxBytes(uint32_t bytes) override { CVQAbstractPool::setMaxBytes(bytes); }
  void setMinBytes(uint32_t bytes) override { CVQAbstractPool::setMinBytes(bytes); }
  // Blocks per acre, at least 2; E_FAIL once acres exist.
  void setGrowth(uint32_t count) override;
  uint64_t getTotalBytes() override { return CVQAbstractPool::getTotalBytes(); }
  uint64_t getBytesInUse() override { return CVQAbstractPool::getBytesInUse(); }
  // `count` blocks of one acre (0x804F0002 above the blocks per acre; 0x804F0000 when
  // a maximum allows no further acre).
  void allocBatch(void** addresses, uint32_t count) override;
  void* alloc() override { return CVQAbstractPool::alloc(); }
  void free(void* address) override { CVQAbstractPool::free(address); }
  void setUserValue1(uintptr_t value) override { CVQAbstractPool::setUserValue1(value); }
  void setUserValue2(uintptr_t value) override { CVQAbstractPool::setUserValue2(value); }
  void setEvictTable(const CacheEvictOwner* owner) override { m_owner = owner; }

  bool containsBlock(DLListElementHeader* header) override;
  DLListElementHeader* allocBlock() override;
  void freeBlock(DLListElementHeader* header) override;
  uint32_t getTotalBlocks() override;
  void reserveBlocks(uint32_t n) override;
  // Gives back the oldest acres until at most n blocks are owned. With an evict table:
  // begin's negative answer, else end's answer. Without one an acre with a block in use
  // stops it with 0x804F0001 (its memory is still in use); else the total.
  int32_t shrinkToBlocks(uint32_t n) override;

  uint32_t blocksPerAcre() const { return growthCount(); }
  uint32_t acreCount() const { return m_acres; }
  uint32_t completelyFreeAcres() const { return m_completelyFree; }
  uint32_t acreBytes() const { return blocksPerAcre() * uint32_t(m_stride); }

 private:
  CAcre* addAcre();
  void releaseAcre(CAcre* acre);
  void unlink(CAcre* acre);
  bool mayAddAcre() const;
  // The owner's table, or null.
  const CacheEvictTable* table() const { return m_owner ? m_owner->table : nullptr; }

  CAcre* m_head = nullptr;
  CAcre* m_tail = nullptr;
  const CacheEvictOwner* m_owner = nullptr;
  uint32_t m_completelyFree = 0;
  uint32_t m_acres = 0;
  size_t m_stride;
  CAcre* m_hint = nullptr;
};
