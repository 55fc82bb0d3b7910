// CVQPoolMT: the thread-safe pool. Free blocks are spread over free lists of a fixed
// size, each with its own lock, which allocations probe with try-lock so that threads
// proceed on different lists; the pool lock covers the lists, the counters and the
// in-use list. A list lock is never held while waiting for the pool lock.
//
// Kept as the design has it: lists are made two at a time and never trimmed; with a
// maximum, the lists may not pass (maximum + 1) / blocks per list, so a maximum below
// one list can never allocate; a thread-safe pool never shrinks below its total.
#pragma once

#include <atomic>
#include <string>

#include "clcache/support/pools/abstract_pool.h"
#include "core/vq_core.h"

class CVQPoolMT : public CVQAbstractPool {
 public:
  // `name` (up to 99 characters kept) names the locks.
  CVQPoolMT(uint32_t elementSize, const char* name, uint32_t headerSize = 32);
  ~CVQPoolMT() override;

  void setMaxBytes(uint32_t bytes) override;
  void setMinBytes(uint32_t bytes) override;
  // E_FAIL once lists exist; else blocks per list = max(count, 2).
  void setGrowth(uint32_t count) override;
  bool containsBlock(DLListElementHeader* header) override;
  DLListElementHeader* allocBlock() override;
  void freeBlock(DLListElementHeader* header) override;
  uint32_t getTotalBlocks() override;
  void reserveBlocks(uint32_t n) override;
  // 0x804F0001 below the current total; otherwise nothing changes.
  int32_t shrinkToBlocks(uint32_t n) override;

  uint32_t blocksPerList() const { return m_blocksPerList; }

 protected:
  void lockPool();
  void unlockPool();

 private:
  struct FreeList {
    CSysAllocator* allocator;
    VQHANDLE lock;
    DLListElementHeader* top;
    uint32_t capacity;
    uint32_t count;
  };

  // Holding the pool lock: a list with blocks, locked; null when none.
  FreeList* lockListWithBlocks();
  // Holding the pool lock: a list with room, locked.
  FreeList* lockListWithRoom();
  // Holding the pool lock: adds the lists of one growth step.
  void grow();
  FreeList* makeList(size_t slot);
  void discardList(size_t slot);

  VQHANDLE m_lock = nullptr;
  std::string m_name;
  uint32_t m_blocksPerList;
  std::atomic<uint32_t> m_lists{0};
  uint32_t m_fullLists = 0;
  size_t m_preferred = 0;
  FreeList** m_slots = nullptr;
  size_t m_slotCount = 0;
};
