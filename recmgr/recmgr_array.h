// RecmgrArray: the library's dynamic array of fixed-length elements, whose element
// blocks and table come from an allocation group (allocation_groups.h); element blocks
// are carved from larger group blocks, so that adding an element rarely allocates.
// Removed elements' blocks are kept behind the live ones and reused by the next
// additions.
//
// An array made by RecmgrArrayCreate belongs to one thread at a time. One made by
// RecmgrArrayNew has its own recursive lock (recmgr_sem.h), held by every operation but
// count and sort, and which a caller may hold across several operations through
// RecmgrArrayLock and RecmgrArrayUnlock. Operations block on that lock and on the
// library lock of the allocation groups.
#pragma once

#include <cstdint>

#include "recmgr/recmgr_sem.h"

inline constexpr int32_t kRecmgrArrayDuplicate = -7;
inline constexpr int32_t kRecmgrArrayNoMemory = -8;
inline constexpr int32_t kRecmgrArrayNotFound = -9;
inline constexpr int32_t kRecmgrArrayBadIndex = -10;

struct RecmgrArray : RecmgrAllocated {
  int32_t capacity = 0;     // room in the element table
  int32_t kept = 0;         // blocks kept behind the live ones
  int32_t growthStep = 0;   // the initial capacity; the table grows at least by this much
  int32_t count = 0;        // live elements
  int32_t elementLength = 0;
  int32_t unique = 0;       // refuse an element equal to a live one
  int32_t group = 0;
  bool ownGroup = false;    // made by the array, freed with it
  void** table = nullptr;   // live element blocks first, then the kept ones
  RecmgrSem* lock = nullptr;
  int32_t lockingMode = 0;  // 0 off, 2 on
  // Room for new element blocks: the slabs they are carved from (a list through each
  // slab's first word), the next free one and how many are left in the current slab.
  void* slabs = nullptr;
  uint8_t* slabNext = nullptr;
  int32_t slabLeft = 0;
};

// Compares two elements (their bytes) as qsort's comparators do.
using RecmgrArrayComparator = int (*)(const void* a, const void* b);

// A new array without a lock; `group` 0 makes a group of its own. Null when memory or
// groups run out. A capacity below 1 is taken as 1.
RecmgrArray* RecmgrArrayCreate(int32_t capacity, int32_t elementLength, int32_t unique, int32_t group);
// As RecmgrArrayCreate, with a lock of its own and locking on.
RecmgrArray* RecmgrArrayNew(int32_t capacity, int32_t elementLength, int32_t unique, int32_t group);
int32_t RecmgrArrayCount(const RecmgrArray* array);
void RecmgrArraySort(RecmgrArray* array, RecmgrArrayComparator comparator);
int32_t RecmgrArrayLock(RecmgrArray* array);
int32_t RecmgrArrayUnlock(RecmgrArray* array);
// The element at `index` into `element`; -10 for no array or an index not below the count.
int32_t RecmgrArrayGetAt(RecmgrArray* array, void* element, int32_t index);
// The index of the first live element equal byte for byte; -9 when none.
int32_t RecmgrArrayFind(RecmgrArray* array, const void* element, int32_t* index);
int32_t RecmgrArrayAppend(RecmgrArray* array, const void* element);
// An index beyond the count appends.
int32_t RecmgrArrayInsertAt(RecmgrArray* array, const void* element, int32_t index);
// Below the count: overwrites (-7 when unique and an equal live element exists); at the
// count: appends; beyond: appends zero-filled fillers up to the index, then the element.
int32_t RecmgrArraySetAt(RecmgrArray* array, const void* element, int32_t index);
int32_t RecmgrArrayRemoveAt(RecmgrArray* array, int32_t index);
int32_t RecmgrArrayClear(RecmgrArray* array);
// Clears and frees the lock, the table, the array and the group it made.
int32_t RecmgrArrayDestroy(RecmgrArray* array);
