// CVQPoolST: the single-thread pool. Freed blocks go onto a last-in first-out stack and
// come back first; when four growth steps' worth are free, the stack is trimmed to two.
// No locks: its user serialises every call.
#pragma once

#include "clcache/support/pools/abstract_pool.h"

class CVQPoolST : public CVQAbstractPool {
 public:
  // The name is not used (the thread-safe kind names its locks with it).
  explicit CVQPoolST(uint32_t elementSize, const char* name = nullptr, uint32_t headerSize = 32);
  ~CVQPoolST() override;

  void setGrowth(uint32_t count) override;
  bool containsBlock(DLListElementHeader* header) override;
  DLListElementHeader* allocBlock() override;
  void freeBlock(DLListElementHeader* header) override;
  uint32_t getTotalBlocks() override;
  void reserveBlocks(uint32_t n) override;
  // 0x804F0001 below the blocks in use; else trims the free blocks to fit.
  int32_t shrinkToBlocks(uint32_t n) override;

  uint32_t freeBlocks() const { return m_freeCount; }

 protected:
  // No pool lock: hooks the handle pool shares with the thread-safe kind.
  void lockPool() {}
  void unlockPool() {}

 private:
  // One growth step; answers the blocks it added.
  uint32_t grow();
  void trimTo(uint32_t keep);

  DLListElementHeader* m_freeTop = nullptr;
  uint32_t m_freeCount = 0;
};
