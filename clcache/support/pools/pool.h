// The engine's pool interfaces: fixed-size blocks that grow in steps, can be bounded,
// keep freed blocks for reuse and can tell their live blocks; handle pools whose
// blocks carry a number; cache pools that hand out batches and can be shrunk while
// blocks are in use. Operations raise vq::core::EVQCoreException with the codes below
// (E_OUTOFMEMORY when the system refuses memory); the flat functions of pool_api.h
// turn every failure into a status.
//
// Block layout on x64: a header, padded so that the element starts on 16 bytes, then
// the element; blocks are strides of header + element rounded up to 16. The u32 at the
// header's start is kBlockInUse while the block is handed out and kBlockFree otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::pools {

inline constexpr int32_t kPoolExhausted = static_cast<int32_t>(0x804F0000);  // maximum or growth reached nothing
inline constexpr int32_t kPoolBelowInUse = static_cast<int32_t>(0x804F0001);  // a size below what is held
inline constexpr int32_t kBatchTooLarge = static_cast<int32_t>(0x804F0002);   // more than one acre holds

inline constexpr uint32_t kBlockInUse = 0xFABADABA;
inline constexpr uint32_t kBlockFree = 0xDEADBEEF;
inline constexpr uint32_t kPoolValid = 0xACACACAC;

// Rounds up to the 16 bytes the elements are aligned on.
constexpr size_t roundTo16(size_t bytes) { return (bytes + 15) & ~size_t(15); }

}  // namespace vq::pools

// Header of a plain pool block; the in-use list runs through previous and next.
struct DLListElementHeader {
  uint32_t mark;
  DLListElementHeader* previous;
  DLListElementHeader* next;
};
static_assert(sizeof(DLListElementHeader) == 24);

// The pool interface: slots 0 to 10.
class CVQPool {
 public:
  // Releases every block and the pool; addresses handed out become invalid.
  virtual ~CVQPool() = default;
  // 0: no maximum; else shrinks to and bounds at bytes / block size blocks (at least 1).
  virtual void setMaxBytes(uint32_t bytes) = 0;
  // Keeps at least bytes / block size + 1 blocks and reserves them now.
  virtual void setMinBytes(uint32_t bytes) = 0;
  // Blocks added per growth step, at least 2.
  virtual void setGrowth(uint32_t count) = 0;
  virtual uint64_t getTotalBytes() = 0;
  // Readable from any thread without a lock.
  virtual uint64_t getBytesInUse() = 0;
  // Several blocks at once (cache pools only; E_NOTIMPL elsewhere).
  virtual void allocBatch(void** addresses, uint32_t count) = 0;
  // One block: the address of its element.
  virtual void* alloc() = 0;
  // Gives back an address answered by alloc; E_INVALIDARG, changing nothing, for an
  // address that is not a block in use.
  virtual void free(void* address) = 0;
  // Caller words kept with the pool, never read by it.
  virtual void setUserValue1(uintptr_t value) = 0;
  virtual void setUserValue2(uintptr_t value) = 0;
};

// The system-allocator side of a pool. Allocations raise E_OUTOFMEMORY when refused.
class CSysAllocator {
 public:
  virtual ~CSysAllocator() = default;
  // One block of the pool: its header.
  virtual DLListElementHeader* allocateBlock() = 0;
  virtual void* allocate(size_t bytes) = 0;
  // A size of 0 frees and answers null.
  virtual void* reallocate(void* memory, size_t bytes) = 0;
  // Gives one block's memory back (handle pools also retire its handle).
  virtual void releaseBlock(DLListElementHeader* header) = 0;
  virtual void freeMemory(void* memory) = 0;
};

// The handle-pool interface: the pool slots, then 11 to 15. Handles must lie in
// [first handle, limit); a handle that matches no block in use answers E_HANDLE.
class CVQHandlePool : public CVQPool {
 public:
  // Handles stay below `limit` (default 0xFFFFFFFF).
  virtual void setHandleLimit(uint32_t limit) = 0;
  // The lowest handle; the counter of new handles restarts there (default 0).
  virtual void setFirstHandle(uint32_t first) = 0;
  // One block: its element's address in `address`, its handle as the answer.
  virtual uint32_t allocWithHandle(void** address) = 0;
  virtual void freeHandle(uint32_t handle) = 0;
  // The element of the block in use named by `handle`.
  virtual void* getPointer(uint32_t handle) = 0;
};

class CVQCachePool;

// The owner's functions a cache pool calls around a shrink. begin's negative answer
// cancels the shrink and is its result; end's answer is the shrink's result; evict
// tells that `count` (at most 256) blocks in use are about to disappear: the owner
// forgets them and must not free them.
struct CacheEvictTable {
  int32_t (*begin)(CVQCachePool* pool);
  int32_t (*end)(CVQCachePool* pool);
  int32_t (*evict)(CVQCachePool* pool, void** addresses, uint32_t count);
};

// The owner's object as the pool sees it: its first word points to the table.
struct CacheEvictOwner {
  const CacheEvictTable* table;
};

// The cache-pool interface: the pool slots (allocBatch takes all blocks from one
// acre), then slot 11.
class CVQCachePool : public CVQPool {
 public:
  // The owner to call around shrinks; null: none.
  virtual void setEvictTable(const CacheEvictOwner* owner) = 0;
};
