/*
 * Keeps heap blocks on doubly linked lists, one per numbered group, so that one call can release a
 * whole group. Each block has a header directly in front of the pointer callers hold: allocation
 * steps over it, resizing and freeing step back to it. New blocks are made and zeroed before the
 * library lock is taken; the lock then covers the table and link changes. RecmgrRealloc stands
 * apart, as its areas have no header and belong to no group, so the two kinds of pointer must not
 * be mixed.
 */
#include "recmgr/allocation_groups.h"

#include <cstring>
#include <new>

#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_sem.h"

namespace {

// In front of every block: the list links and the block's size (32 bytes keep the part
// handed out aligned to 16).
struct BlockHeader {
  BlockHeader* next;
  BlockHeader** back;  // the previous block's next field, or the group's head
  size_t size;
  size_t unused;
};
static_assert(sizeof(BlockHeader) == 32);

struct Group {
  BlockHeader* head = nullptr;
  bool inUse = false;
};

Group groups[kRecmgrPoolGroups];  // guarded by the library lock

// Holds the library lock for its scope (none before the library starts).
class LibraryLockHold {
 public:
  LibraryLockHold() : lock_(RecmgrLibraryLock()) {
    if (lock_) RecmgrSemEnter(lock_);
  }
  ~LibraryLockHold() {
    if (lock_) RecmgrSemLeave(lock_);
  }
  LibraryLockHold(const LibraryLockHold&) = delete;
  LibraryLockHold& operator=(const LibraryLockHold&) = delete;

 private:
  RecmgrSem* lock_;
};

// Valid only for a pointer that RecmgrPoolAlloc or RecmgrPoolRealloc returned, as it steps back 32
// bytes unchecked.
BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

BlockHeader* newBlock(size_t size) {
  // Without this test the sum with the header could wrap, and a huge request would get a tiny
  // area.
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  try {
    auto* header = static_cast<BlockHeader*>(RecmgrAllocate(sizeof(BlockHeader) + size));
    std::memset(header, 0, sizeof(BlockHeader) + size);
    header->size = size;
    return header;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void link(BlockHeader** head, BlockHeader* header) {
  header->next = *head;
  header->back = head;
  // The old first block was reached from the head; it is now reached from the new block's next
  // field, and unlink writes through that pointer.
  if (*head) (*head)->back = &header->next;
  *head = header;
}

// Needs no group number: back names whichever pointer leads here, so a first block and a later one
// are handled alike.
void unlink(BlockHeader* header) {
  *header->back = header->next;
  if (header->next) header->next->back = header->back;
}

// Group 1 is groups[0]. The range is tested before the table is read, and the caller holds the
// lock.
bool validGroup(int32_t group) { return group >= 1 && group <= kRecmgrPoolGroups && groups[group - 1].inUse; }

}  // namespace

int32_t RecmgrPoolCreate() {
  LibraryLockHold hold;
  for (int32_t i = 0; i < kRecmgrPoolGroups; ++i) {
    if (!groups[i].inUse) {
      groups[i] = Group{nullptr, true};
      return i + 1;
    }
  }
  return 0;
}

void* RecmgrPoolAlloc(int32_t group, size_t size) {
  BlockHeader* header = newBlock(size);
  if (!header) return nullptr;
  LibraryLockHold hold;
  if (!validGroup(group)) {
    RecmgrRelease(header);
    return nullptr;
  }
  link(&groups[group - 1].head, header);
  return header + 1;
}

void* RecmgrPoolRealloc(void* block, size_t size) {
  if (!block) return nullptr;
  BlockHeader* fresh = newBlock(size);
  if (!fresh) return nullptr;
  LibraryLockHold hold;
  BlockHeader* old = headerOf(block);
  // Growing 100 bytes to 200 copies 100 and leaves 100 zero; shrinking to 40 copies 40.
  std::memcpy(fresh + 1, block, old->size < size ? old->size : size);
  // The new block takes over the old one's links, so both neighbours must point to it before the
  // old block is released.
  fresh->next = old->next;
  fresh->back = old->back;
  *fresh->back = fresh;
  if (fresh->next) fresh->next->back = &fresh->next;
  RecmgrRelease(old);
  return fresh + 1;
}

void RecmgrPoolFreeBlock(void* block) {
  if (!block) return;
  BlockHeader* header = headerOf(block);
  {
    LibraryLockHold hold;
    unlink(header);
  }
  RecmgrRelease(header);
}

void RecmgrPoolFree(int32_t group) {
  BlockHeader* blocks = nullptr;
  {
    LibraryLockHold hold;
    if (!validGroup(group)) return;
    blocks = groups[group - 1].head;
    // Emptying the entry under the lock detaches the list, so the loop below can release the
    // blocks without holding it.
    groups[group - 1] = Group{};
  }
  while (blocks) {
    // Read before the release, because the link lies inside the memory being freed.
    BlockHeader* next = blocks->next;
    RecmgrRelease(blocks);
    blocks = next;
  }
}

int32_t RecmgrRealloc(void** area, size_t oldSize, size_t size) {
  if (!area) return -10;
  void* fresh = nullptr;
  try {
    fresh = RecmgrAllocate(size ? size : 1);
  } catch (const std::bad_alloc&) {
    return -10;
  }
  std::memset(fresh, 0, size);
  if (*area) {
    std::memcpy(fresh, *area, oldSize < size ? oldSize : size);
    RecmgrRelease(*area);
  }
  *area = fresh;
  return 0;
}
