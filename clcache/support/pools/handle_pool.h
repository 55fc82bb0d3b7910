// Handle pools: fixed-size pools whose every block carries a 32-bit handle, unique in
// the pool, so that a number from outside turns back into its record only while the
// record is in use. A block gets its handle when the pool makes it and keeps it while
// it moves between free and in use; the handle is retired, onto a stack that hands it
// out again first, when the block's memory goes back to the system.
//
// CVQHandlePoolImpl<CVQPoolMT> guards the map and the range with the pool lock (blocks
// are made and released under it); CVQHandlePoolImpl<CVQPoolST> has no locks.
//
// Kept as the design has it: in the single-thread kind a growth step that runs out of
// handles keeps the blocks it made and fails only when it made none; the thread-safe
// kind makes a free list whole or not at all.
#pragma once

#include <cstdint>
#include <vector>

#include "clcache/support/pools/pool_mt.h"
#include "clcache/support/pools/pool_st.h"

struct HandleElementHeader : DLListElementHeader {
  uint32_t handle;
  HandleElementHeader* hashNext;
};
static_assert(sizeof(HandleElementHeader) == 40);

// Chained map from handle to block header: 101 buckets at first, rebuilt with
// 2 n + 1 buckets when the entries reach three quarters of n.
template <class Header>
class CVQHandleHashMap {
 public:
  CVQHandleHashMap() : m_buckets(101, nullptr) {}
  // A header already filed under the same handle is replaced.
  void put(Header* header);
  Header* find(uint32_t handle) const;
  void remove(uint32_t handle);
  size_t bucketCount() const { return m_buckets.size(); }

 private:
  void rebuild(size_t count);

  std::vector<Header*> m_buckets;
  size_t m_entries = 0;
};

// The retired handles, most recently retired on top.
class CVQHandleStack {
 public:
  bool empty() const { return m_handles.empty(); }
  uint32_t top() const { return m_handles.back(); }
  void pop() { m_handles.pop_back(); }
  void push(uint32_t handle) { m_handles.push_back(handle); }

 private:
  std::vector<uint32_t> m_handles;
};

template <class Header>
class CVQHandleManager {
 public:
  // The next handle (retired ones first); 0x804F0000 when it would reach the limit.
  uint32_t take();
  // Files a made block under its handle.
  void file(Header* header) { m_map.put(header); }
  // Forgets a released block's handle and keeps it for reuse when it is in the range.
  void retire(uint32_t handle);
  Header* find(uint32_t handle) const { return m_map.find(handle); }
  void setFirstHandle(uint32_t first) {
    m_first = first;
    m_counter = first;
  }
  void setHandleLimit(uint32_t limit) { m_limit = limit; }
  size_t bucketCount() const { return m_map.bucketCount(); }

 private:
  CVQHandleHashMap<Header> m_map;
  CVQHandleStack m_stack;
  uint32_t m_first = 0;
  uint32_t m_limit = 0xFFFFFFFF;
  uint64_t m_counter = 0;
};

template <class Pool>
class CVQHandlePoolImpl : public Pool, public CVQHandlePool {
 public:
  // `name` names the locks of the thread-safe kind.
  CVQHandlePoolImpl(uint32_t elementSize, const char* name);
  ~CVQHandlePoolImpl() override;

  // The pool slots, for both interfaces.
  void setMaxBytes(uint32_t bytes) override { Pool::setMaxBytes(bytes); }
  void setMinBytes(uint32_t bytes) override { Pool::setMinBytes(bytes); }
  void setGrowth(uint32_t count) override { Pool::setGrowth(count); }
  uint64_t getTotalBytes() override { return Pool::getTotalBytes(); }
  uint64_t getBytesInUse() override { return Pool::getBytesInUse(); }
  void allocBatch(void** addresses, uint32_t count) override { Pool::allocBatch(addresses, count); }
  void* alloc() override { return Pool::alloc(); }
  void free(void* address) override { Pool::free(address); }
  void setUserValue1(uintptr_t value) override { Pool::setUserValue1(value); }
  void setUserValue2(uintptr_t value) override { Pool::setUserValue2(value); }

  void setHandleLimit(uint32_t limit) override;
  void setFirstHandle(uint32_t first) override;
  uint32_t allocWithHandle(void** address) override;
  void freeHandle(uint32_t handle) override;
  // E_HANDLE unless `handle` names a block in use.
  void* getPointer(uint32_t handle) override;
  virtual bool isValidHandle(uint32_t handle);

  DLListElementHeader* allocateBlock() override;
  void releaseBlock(DLListElementHeader* header) override;

  size_t hashBucketCount();

 private:
  CVQHandleManager<HandleElementHeader> m_handles;
};

extern template class CVQHandlePoolImpl<CVQPoolST>;
extern template class CVQHandlePoolImpl<CVQPoolMT>;
