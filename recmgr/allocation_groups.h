// Allocation groups: 8192 numbered lists of zero-filled heap blocks, so that everything
// an object allocated can be released at once; and RecmgrRealloc for plain areas.
//
// The group table and the block lists are guarded by the library lock (recmgr_sem.h),
// which the library's start makes; every call may block on it. Blocks come from the
// library's allocator (recmgr_allocated.h); a lack of memory answers null, never throws.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kRecmgrPoolGroups = 8192;

// A free group number (1 to 8192), marked in use; 0 when all are in use.
int32_t RecmgrPoolCreate();
// A zero-filled block of `size` bytes in the group; null for a group not in use or
// without memory.
void* RecmgrPoolAlloc(int32_t group, size_t size);
// The block resized to `size`, its contents kept (as many bytes as fit, the rest zero)
// and its place in the group's list too; null (the block left as it was) without memory.
void* RecmgrPoolRealloc(void* block, size_t size);
// Unlinks and frees one block; null does nothing.
void RecmgrPoolFreeBlock(void* block);
// Frees every block of the group and marks it free.
void RecmgrPoolFree(int32_t group);

// Replaces `*area` (of `oldSize` bytes, from RecmgrAllocate or null) by a zero-filled
// area of `size` bytes holding the old contents (as many bytes as fit): 0, or -10 with
// the area left when memory runs out. The heap here cannot tell an area's size, so the
// caller says it.
int32_t RecmgrRealloc(void** area, size_t oldSize, size_t size);
