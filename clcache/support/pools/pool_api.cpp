/*
 * Wraps the pool classes in flat functions that check their arguments, forward to the pool's
 * virtual methods and turn exceptions into a status. The create functions store kNoPool before
 * they choose a kind, so a failed creation leaves a value that later calls recognise and refuse.
 * Allocation and look-up outputs are likewise reset before the pool is called, so a throw leaves
 * them empty. Where one entry point serves several pool kinds, or needs the acre pool itself, a
 * dynamic_cast decides.
 */
#include "clcache/support/pools/pool_api.h"

#include <cstring>

#include "clcache/support/pools/acre_pool.h"
#include "clcache/support/pools/handle_pool.h"
#include "clcache/support/pools/pool_mt.h"
#include "clcache/support/pools/pool_st.h"
#include "core/core_error.h"
#include "platform/win32/win_types.h"

using vq::core::guarded;

namespace {

// Taking const void* lets one test serve pointers to each of the pool interfaces.
bool usable(const void* pool) { return pool && pool != kNoPool; }

}  // namespace

// Kind 1 is the thread-safe pool and kind 2 the single-thread one, which ignores the name. If a
// constructor throws, the assignment never happens and the caller keeps kNoPool.
int32_t PoolCreate(int32_t kind, uint32_t elementSize, const char* name, CVQPool** pool) {
  return guarded([&]() -> int32_t {
    if (!pool) return E_INVALIDARG;
    *pool = kNoPool;
    if (kind == 0) return E_NOTIMPL;
    if (kind == 1) {
      *pool = new CVQPoolMT(elementSize, name);
    } else if (kind == 2) {
      *pool = new CVQPoolST(elementSize);
    } else {
      return E_INVALIDARG;
    }
    return 0;
  });
}

int32_t PoolDestroy(CVQPool* pool) {
  return guarded([&]() -> int32_t {
    // Null and kNoPool count as success, so the result of a failed creation can be passed here.
    // The caller's own pointer is not reset.
    if (usable(pool)) delete pool;
    return 0;
  });
}

int32_t PoolSetMaxBytes(CVQPool* pool, uint32_t bytes) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    pool->setMaxBytes(bytes);
    return 0;
  });
}

int32_t PoolSetGrowth(CVQPool* pool, uint32_t count) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    pool->setGrowth(count);
    return 0;
  });
}

// There is no room for a status in the answer: an unusable pool or an exception reads as 0, just
// like a pool with nothing in use.
uint32_t PoolGetBytesInUse(CVQPool* pool) {
  try {
    if (!usable(pool)) return 0;
    uint64_t bytes = pool->getBytesInUse();
    // Saturates instead of wrapping: 5 GiB in use answers 0xFFFFFFFF, where a bare cast would give
    // 1 GiB.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
  } catch (...) {
    return 0;
  }
}

int32_t PoolAlloc(CVQPool* pool, void** address) {
  return guarded([&]() -> int32_t {
    if (!usable(pool) || !address) return E_INVALIDARG;
    *address = nullptr;
    *address = pool->alloc();
    return 0;
  });
}

int32_t PoolAllocBatch(CVQPool* pool, void** addresses, uint32_t count) {
  return guarded([&]() -> int32_t {
    // A null array is accepted only with a count of 0; the memset is then skipped and the pool
    // decides what an empty batch means.
    if (!usable(pool) || (!addresses && count)) return E_INVALIDARG;
    if (count) std::memset(addresses, 0, sizeof(void*) * count);
    pool->allocBatch(addresses, count);
    return 0;
  });
}

int32_t PoolFree(CVQPool* pool, void* address) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    pool->free(address);
    return 0;
  });
}

// Uses the same kind numbers as PoolCreate, but passes the name to both kinds.
int32_t HandlePoolCreate(int32_t kind, uint32_t elementSize, const char* name, CVQHandlePool** pool) {
  return guarded([&]() -> int32_t {
    if (!pool) return E_INVALIDARG;
    *pool = reinterpret_cast<CVQHandlePool*>(kNoPool);
    if (kind == 0) return E_NOTIMPL;
    if (kind == 1) {
      *pool = new CVQHandlePoolImpl<CVQPoolMT>(elementSize, name);
    } else if (kind == 2) {
      *pool = new CVQHandlePoolImpl<CVQPoolST>(elementSize, name);
    } else {
      return E_INVALIDARG;
    }
    return 0;
  });
}

int32_t HandlePoolSetFirstHandle(CVQHandlePool* pool, uint32_t first) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    pool->setFirstHandle(first);
    return 0;
  });
}

// The value means different things by pool: an upper bound for handles, or the owner's address for
// a cache pool, where 0 means no owner. A plain pool is neither and answers E_INVALIDARG.
int32_t HandlePoolSetHandleLimit(CVQPool* pool, uintptr_t value) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    if (auto handles = dynamic_cast<CVQHandlePool*>(pool)) {
      // Clamped before narrowing: 0x100000005 becomes 0xFFFFFFFF, where truncation would set a
      // limit of 5.
      handles->setHandleLimit(uint32_t(value > 0xFFFFFFFFu ? 0xFFFFFFFFu : value));
      return 0;
    }
    if (auto cache = dynamic_cast<CVQCachePool*>(pool)) {
      cache->setEvictTable(reinterpret_cast<const CacheEvictOwner*>(value));
      return 0;
    }
    return E_INVALIDARG;
  });
}

int32_t HandlePoolAlloc(CVQHandlePool* pool, uint32_t* handle, void** address) {
  return guarded([&]() -> int32_t {
    if (!usable(pool) || !handle || !address) return E_INVALIDARG;
    *handle = 0xFFFFFFFF;
    *address = nullptr;
    // The pool writes into locals, so when it throws the caller still sees 0xFFFFFFFF and null,
    // never half a result.
    void* made = nullptr;
    uint32_t given = pool->allocWithHandle(&made);
    *handle = given;
    *address = made;
    return 0;
  });
}

int32_t HandlePoolFree(CVQHandlePool* pool, uint32_t handle) {
  return guarded([&]() -> int32_t {
    if (!usable(pool)) return E_INVALIDARG;
    pool->freeHandle(handle);
    return 0;
  });
}

int32_t HandlePoolGetPointer(CVQHandlePool* pool, uint32_t handle, void** address) {
  return guarded([&]() -> int32_t {
    if (!usable(pool) || !address) return E_INVALIDARG;
    *address = nullptr;
    *address = pool->getPointer(handle);
    return 0;
  });
}

// The kinds are numbered unlike the other create functions: here 0 is the one built, while 1 and 2
// are known but not implemented.
int32_t AcrePoolCreate(int32_t kind, uint32_t elementSize, CVQCachePool** pool) {
  return guarded([&]() -> int32_t {
    if (!pool) return E_INVALIDARG;
    *pool = reinterpret_cast<CVQCachePool*>(kNoPool);
    if (kind == 1 || kind == 2) return E_NOTIMPL;
    if (kind != 0) return E_INVALIDARG;
    *pool = new CVQAcrePoolST(elementSize);
    return 0;
  });
}

int32_t AcrePoolGetAcre(CVQCachePool* pool, void* address, CAcre** acre) {
  return guarded([&]() -> int32_t {
    if (!usable(pool) || !address || !acre) return E_INVALIDARG;
    auto acres = dynamic_cast<CVQAcrePoolST*>(pool);
    if (!acres) return E_INVALIDARG;
    // The address must be an element of this pool, because its header is read to reach the mark. A
    // block already freed but still held by the pool is refused by that mark.
    auto header = static_cast<AcreElementHeader*>(acres->headerOf(address));
    if (header->mark != vq::pools::kBlockInUse) return E_INVALIDARG;
    *acre = header->acre;
    return 0;
  });
}

// The size counts whole block strides, headers included: with a growth of 8 it is 8 times the
// block size.
int32_t AcrePoolGetAcreSize(CVQCachePool* pool, uint32_t* size) {
  return guarded([&]() -> int32_t {
    if (!usable(pool) || !size) return E_INVALIDARG;
    auto acres = dynamic_cast<CVQAcrePoolST*>(pool);
    if (!acres) return E_INVALIDARG;
    *size = acres->acreBytes();
    return 0;
  });
}
