/*
 * Keeps a growable table of pointers to fixed-length element blocks, so inserting, removing and
 * sorting shift pointers and not whole elements. The live blocks come first in the table, followed
 * by the zeroed blocks of removed elements. An addition takes a kept block when there is one and
 * otherwise carves one from the current slab. The element operations check their arguments, take
 * the lock through a scoped holder and leave the work to helpers that do no locking themselves.
 * Count and sort take no lock, so threads sharing an array must hold it around them.
 */
#include "recmgr/recmgr_array.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "recmgr/allocation_groups.h"

namespace {

// Holds the array's lock for its scope when locking is on.
class ArrayHold {
 public:
  // A null lock_ means there is nothing to enter or leave. The lock is recursive, so an operation
  // can run while its caller already holds it through RecmgrArrayLock.
  explicit ArrayHold(RecmgrArray* array) : lock_(array && array->lockingMode == 2 ? array->lock : nullptr) {
    if (lock_) RecmgrSemEnter(lock_);
  }
  ~ArrayHold() {
    if (lock_) RecmgrSemLeave(lock_);
  }
  ArrayHold(const ArrayHold&) = delete;
  ArrayHold& operator=(const ArrayHold&) = delete;

 private:
  RecmgrSem* lock_;
};

// A linear scan of the live elements, so each addition to a unique array costs one pass over the
// count. Kept blocks are left out: they are zeroed and would match an all-zero element.
int32_t findLive(const RecmgrArray* array, const void* element) {
  for (int32_t i = 0; i < array->count; ++i) {
    if (std::memcmp(array->table[i], element, size_t(array->elementLength)) == 0) return i;
  }
  return -1;
}

// Grows by the growth step, or by the capacity when that is larger: a fixed step alone
// copies the table once per step, which makes filling an array quadratic.
bool grow(RecmgrArray* array) {
  // The sum is taken in 64 bits so that it cannot overflow before the range check. An initial
  // capacity of 3 grows to 6, 12, then 24.
  int64_t capacity = int64_t(array->capacity) + std::max(array->growthStep, array->capacity);
  if (capacity > INT32_MAX) return false;
  // The result stays in a local until it is known to be good, so a failed growth leaves the table
  // pointer and capacity as they were.
  void* table = RecmgrPoolRealloc(array->table, size_t(capacity) * sizeof(void*));
  if (!table) return false;
  array->table = static_cast<void**>(table);
  array->capacity = int32_t(capacity);
  return true;
}

// Element blocks are carved from slabs, pool blocks of many elements (linked through
// their first word, so that an array in a shared group frees its own): one group
// allocation, under the library lock, per slab instead of per element.
constexpr int32_t kMaxSlabElements = 1024;
// The link fills only the first word; the rest keeps the first element at an offset of 16.
constexpr size_t kSlabHeader = 16;

// Rounds the length up to a multiple of 8, so blocks start at multiples of 8 within the slab: 4
// becomes 8, 8 stays 8, 13 becomes 16.
size_t stride(const RecmgrArray* array) { return (size_t(array->elementLength) + 7) & ~size_t(7); }

void* newElementBlock(RecmgrArray* array) {
  if (array->slabLeft == 0) {
    int32_t elements = std::clamp(array->count, std::max(array->growthStep, 1), kMaxSlabElements);
    auto* slab = static_cast<uint8_t*>(RecmgrPoolAlloc(array->group, kSlabHeader + size_t(elements) * stride(array)));
    if (!slab) return nullptr;
    *reinterpret_cast<void**>(slab) = array->slabs;
    // The new slab becomes the head of the list; its first word already points to the previous
    // head, which RecmgrArrayDestroy follows.
    array->slabs = slab;
    array->slabNext = slab + kSlabHeader;
    array->slabLeft = elements;
  }
  void* block = array->slabNext;
  array->slabNext += stride(array);
  --array->slabLeft;
  return block;
}

// Adds a copy at `index` (at most the count), without the unique test.
int32_t add(RecmgrArray* array, const void* element, int32_t index) {
  // Count plus kept never exceeds the capacity, so a full count means no kept blocks, and a kept
  // block always has its slot.
  if (array->count == array->capacity && !grow(array)) return kRecmgrArrayNoMemory;
  void* block = nullptr;
  if (array->kept > 0) {
    block = array->table[array->count];
    --array->kept;
  } else {
    block = newElementBlock(array);
    if (!block) return kRecmgrArrayNoMemory;
  }
  // A null element asks for a zero-filled one, as the fillers of RecmgrArraySetAt do.
  if (element) {
    std::memcpy(block, element, size_t(array->elementLength));
  } else {
    std::memset(block, 0, size_t(array->elementLength));
  }
  // The shift writes up to table[count], the slot of the kept block just taken (or a
  // free one); the other kept blocks behind it stay where they are.
  void** table = array->table;
  std::memmove(table + index + 1, table + index, sizeof(void*) * size_t(array->count - index));
  table[index] = block;
  ++array->count;
  return 0;
}

int32_t append(RecmgrArray* array, const void* element, int32_t index) {
  if (array->unique && findLive(array, element) >= 0) return kRecmgrArrayDuplicate;
  return add(array, element, index);
}

// Moves the block to the slot just behind the remaining live ones, in front of the older kept
// blocks. Removing index 0 from A, B, C gives B, C, A with count 2 and kept 1.
void removeLive(RecmgrArray* array, int32_t index) {
  void** table = array->table;
  void* block = table[index];
  std::memset(block, 0, size_t(array->elementLength));
  std::memmove(table + index, table + index + 1, sizeof(void*) * size_t(array->count - index - 1));
  --array->count;
  table[array->count] = block;
  ++array->kept;
}

RecmgrArray* make(int32_t capacity, int32_t elementLength, int32_t unique, int32_t group) {
  if (elementLength <= 0) return nullptr;
  if (capacity < 1) capacity = 1;
  RecmgrArray* array = nullptr;
  try {
    array = new RecmgrArray;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  array->growthStep = capacity;
  array->elementLength = elementLength;
  array->unique = unique;
  array->group = group;
  if (group == 0) {
    array->group = RecmgrPoolCreate();
    array->ownGroup = true;
    if (array->group == 0) {
      delete array;
      return nullptr;
    }
  }
  array->table = static_cast<void**>(RecmgrPoolAlloc(array->group, size_t(capacity) * sizeof(void*)));
  if (!array->table) {
    // Destroy copes with this half-made array: a group made here is freed, and without a table a
    // shared group is left alone.
    RecmgrArrayDestroy(array);
    return nullptr;
  }
  array->capacity = capacity;
  return array;
}

}  // namespace

RecmgrArray* RecmgrArrayCreate(int32_t capacity, int32_t elementLength, int32_t unique, int32_t group) {
  return make(capacity, elementLength, unique, group);
}

RecmgrArray* RecmgrArrayNew(int32_t capacity, int32_t elementLength, int32_t unique, int32_t group) {
  RecmgrArray* array = make(capacity, elementLength, unique, group);
  if (!array) return nullptr;
  array->lock = RecmgrSemCreate(nullptr);
  if (!array->lock) {
    RecmgrArrayDestroy(array);
    return nullptr;
  }
  // Set only once the lock exists, because mode 2 is what makes the operations enter it.
  array->lockingMode = 2;
  return array;
}

int32_t RecmgrArrayCount(const RecmgrArray* array) { return array ? array->count : 0; }

void RecmgrArraySort(RecmgrArray* array, RecmgrArrayComparator comparator) {
  if (!array || !comparator || array->count < 2) return;
  // Only pointers to live blocks are reordered; equal elements keep their order.
  std::stable_sort(array->table, array->table + array->count,
                   [comparator](const void* a, const void* b) { return comparator(a, b) < 0; });
}

int32_t RecmgrArrayLock(RecmgrArray* array) {
  if (array && array->lockingMode == 2) RecmgrSemEnter(array->lock);
  return 0;
}

int32_t RecmgrArrayUnlock(RecmgrArray* array) {
  if (array && array->lockingMode == 2) RecmgrSemLeave(array->lock);
  return 0;
}

int32_t RecmgrArrayGetAt(RecmgrArray* array, void* element, int32_t index) {
  if (!array) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  // Checked under the lock, since another thread may change the count until then.
  if (index < 0 || index >= array->count || !element) return kRecmgrArrayBadIndex;
  std::memcpy(element, array->table[index], size_t(array->elementLength));
  return 0;
}

int32_t RecmgrArrayFind(RecmgrArray* array, const void* element, int32_t* index) {
  if (!array || !element) return kRecmgrArrayNotFound;
  ArrayHold hold(array);
  int32_t found = findLive(array, element);
  if (found < 0) return kRecmgrArrayNotFound;
  if (index) *index = found;
  return 0;
}

int32_t RecmgrArrayAppend(RecmgrArray* array, const void* element) {
  if (!array || !element) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  return append(array, element, array->count);
}

int32_t RecmgrArrayInsertAt(RecmgrArray* array, const void* element, int32_t index) {
  if (!array || !element || index < 0) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  return append(array, element, std::min(index, array->count));
}

int32_t RecmgrArraySetAt(RecmgrArray* array, const void* element, int32_t index) {
  if (!array || !element || index < 0) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  if (index < array->count) {
    // The scan includes the element being replaced, so writing a value over itself is refused as
    // well.
    if (array->unique && findLive(array, element) >= 0) return kRecmgrArrayDuplicate;
    std::memcpy(array->table[index], element, size_t(array->elementLength));
    return 0;
  }
  // Fillers of a unique array do not refuse each other.
  while (array->count < index) {
    int32_t answer = add(array, nullptr, array->count);
    if (answer != 0) return answer;
  }
  // The fillers stay in the array even when this last step refuses the element.
  return append(array, element, array->count);
}

int32_t RecmgrArrayRemoveAt(RecmgrArray* array, int32_t index) {
  if (!array) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  if (index < 0 || index >= array->count) return kRecmgrArrayBadIndex;
  removeLive(array, index);
  return 0;
}

// Removing from the end leaves nothing to shift. The blocks stay allocated as kept ones for later
// additions.
int32_t RecmgrArrayClear(RecmgrArray* array) {
  if (!array) return kRecmgrArrayBadIndex;
  ArrayHold hold(array);
  while (array->count > 0) removeLive(array, array->count - 1);
  return 0;
}

int32_t RecmgrArrayDestroy(RecmgrArray* array) {
  if (!array) return kRecmgrArrayBadIndex;
  RecmgrSemRelease(&array->lock);
  if (array->ownGroup) {
    // The table and the slabs lie in this group, so they go with it.
    RecmgrPoolFree(array->group);
  } else if (array->table) {
    while (array->slabs) {
      // The link is read before its slab is freed, because it lives inside that slab.
      void* next = *static_cast<void**>(array->slabs);
      RecmgrPoolFreeBlock(array->slabs);
      array->slabs = next;
    }
    RecmgrPoolFreeBlock(array->table);
  }
  delete array;
  return 0;
}
