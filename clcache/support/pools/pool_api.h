// The flat functions through which the engine reaches its pools. Each answers a status:
// 0, or the code of the failure (the pool codes of pool.h, E_OUTOFMEMORY when the
// system refuses memory, E_FAIL for anything unforeseen); nothing escapes them. A null
// pool or out argument answers E_INVALIDARG. They accept any pool: plain, handle and
// cache pools alike.
//
// Kinds: 1 thread-safe (named by `name`), 2 single-thread; for acre pools 0
// single-thread. Out pools hold kNoPool until a pool is made.
#pragma once

#include <cstdint>

#include "clcache/support/pools/pool.h"

class CAcre;

inline CVQPool* const kNoPool = reinterpret_cast<CVQPool*>(~uintptr_t(0));

int32_t PoolCreate(int32_t kind, uint32_t elementSize, const char* name, CVQPool** pool);
// Destroys the pool and every block it holds; null does nothing. 0.
int32_t PoolDestroy(CVQPool* pool);
int32_t PoolSetMaxBytes(CVQPool* pool, uint32_t bytes);
int32_t PoolSetGrowth(CVQPool* pool, uint32_t count);
// The bytes in use, 0xFFFFFFFF when they do not fit in 32 bits, 0 on failure.
uint32_t PoolGetBytesInUse(CVQPool* pool);
int32_t PoolAlloc(CVQPool* pool, void** address);
// Zeroes `count` entries of `addresses`, then takes `count` blocks (cache pools only:
// E_NOTIMPL elsewhere).
int32_t PoolAllocBatch(CVQPool* pool, void** addresses, uint32_t count);
// E_INVALIDARG, changing nothing, for an address that is not a block in use.
int32_t PoolFree(CVQPool* pool, void* address);

int32_t HandlePoolCreate(int32_t kind, uint32_t elementSize, const char* name, CVQHandlePool** pool);
int32_t HandlePoolSetFirstHandle(CVQHandlePool* pool, uint32_t first);
// A handle pool's limit; given a cache pool, `value` is its evict owner
// (const CacheEvictOwner*) instead.
int32_t HandlePoolSetHandleLimit(CVQPool* pool, uintptr_t value);
int32_t HandlePoolAlloc(CVQHandlePool* pool, uint32_t* handle, void** address);
// E_HANDLE for a handle that names no block in use.
int32_t HandlePoolFree(CVQHandlePool* pool, uint32_t handle);
int32_t HandlePoolGetPointer(CVQHandlePool* pool, uint32_t handle, void** address);

int32_t AcrePoolCreate(int32_t kind, uint32_t elementSize, CVQCachePool** pool);
// The acre of a block in use of an acre pool.
int32_t AcrePoolGetAcre(CVQCachePool* pool, void* address, CAcre** acre);
// Bytes of one acre: stride x blocks per acre.
int32_t AcrePoolGetAcreSize(CVQCachePool* pool, uint32_t* size);
