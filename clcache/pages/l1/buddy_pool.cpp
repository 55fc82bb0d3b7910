/*
 * Serves power-of-two blocks out of large committed segments. A request takes the head of the
 * smallest free list that may serve it and halves that block down to size; a return joins a block
 * with its free buddy, step by step, up to a 64 KB unit. Both read the per-granule state table,
 * found by address, while the free lists run through the free blocks themselves. Nothing can be
 * served until setSize has added a segment.
 */
#include "clcache/pages/l1/buddy_pool.h"

#include <algorithm>
#include <new>

#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/memory_tags.h"

namespace {

// Combined with the class: 0x87 is a free block of class 7, plain 0x07 a taken one.
constexpr uint8_t kFree = 0x80;
constexpr uint8_t kInterior = 0x40;  // not the start of a block
constexpr size_t kGranule = 32;

size_t blockSize(uint32_t k) { return size_t(32) << k; }

}  // namespace

BuddyPool::BuddyPool(L1SegmentMemory& memory, uint32_t capacity, VcdeMemoryTags* tags, uint32_t tag)
    : memory_(memory), capacity_(capacity), tags_(tags), tag_(tag) {
  // setSize stops at the capacity, so neither vector reallocates later.
  segments_.reserve(capacity);
  byAddress_.reserve(capacity);
}

uint32_t BuddyPool::sizeClassOf(uint32_t size) {
  // Size 1000 stops at k = 5 (1024). A 32-bit shift would wrap to 0 for sizes above 2 GB and never
  // reach them.
  uint32_t k = 0;
  while ((uint64_t(32) << k) < size) ++k;
  return k;
}

uint8_t* BuddyPool::stateOf(const char* block) {
  // The candidate is the segment just before the first one that starts above the block.
  auto at = std::upper_bound(byAddress_.begin(), byAddress_.end(), block,
                             [this](const char* b, uint32_t i) { return b < segments_[i].usable; });
  if (at == byAddress_.begin()) return nullptr;
  Segment& segment = segments_[*(at - 1)];
  size_t offset = size_t(block - segment.usable);
  if (offset >= segment.usableSize || offset % kGranule) return nullptr;
  return &segment.states[offset / kGranule];
}

void BuddyPool::pushTail(uint32_t k, char* block) {
  FreeList& list = lists_[k];
  auto* links = reinterpret_cast<FreeLinks*>(block);
  links->next = nullptr;
  links->previous = list.tail;
  if (list.tail) {
    reinterpret_cast<FreeLinks*>(list.tail)->next = block;
  } else {
    list.head = block;
  }
  list.tail = block;
  ++list.count;
}

void BuddyPool::unlink(uint32_t k, char* block) {
  FreeList& list = lists_[k];
  auto* links = reinterpret_cast<FreeLinks*>(block);
  if (links->previous) {
    reinterpret_cast<FreeLinks*>(links->previous)->next = links->next;
  } else {
    list.head = links->next;
  }
  if (links->next) {
    reinterpret_cast<FreeLinks*>(links->next)->previous = links->previous;
  } else {
    list.tail = links->previous;
  }
  --list.count;
}

void* BuddyPool::take(uint32_t k, bool force) {
  ++requests_;
  if (k > kTopClass) return nullptr;
  // An unforced request needs three free blocks, so that two remain after it.
  auto mayServe = [&](uint32_t j) { return lists_[j].count > 2 || (force && lists_[j].count > 0); };
  uint32_t from = k;
  if (mayServe(k)) {
    ++exact_;
  } else {
    from = k + 1;
    while (from <= kTopClass && !mayServe(from)) ++from;
    if (from > kTopClass) return nullptr;
    ++split_;
  }
  char* block = lists_[from].head;
  unlink(from, block);
  // Class 7 out of a 64 KB block queues upper halves of 32, 16, 8 and 4 KB and keeps the lowest 4
  // KB.
  while (from > k) {
    --from;
    char* upper = block + blockSize(from);
    *stateOf(upper) = kFree | uint8_t(from);
    pushTail(from, upper);
  }
  *stateOf(block) = uint8_t(k);
  handedOut_ += blockSize(k);
  return block;
}

bool BuddyPool::give(uint32_t k, void* address) {
  auto* block = static_cast<char*>(address);
  uint8_t* state = k <= kTopClass ? stateOf(block) : nullptr;
  // Only the start of a taken block holds the bare class; free starts and interior granules carry
  // a high bit and are refused.
  if (!state || *state != k) return false;
  handedOut_ -= blockSize(k);
  while (k < kTopClass) {
    // For class 7, offset 0x3000 pairs with 0x2000. Raw addresses work because units are 64 KB
    // aligned, and the buddy stays inside the unit, so stateOf finds it.
    auto* buddy = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(block) ^ blockSize(k));
    uint8_t* buddyState = stateOf(buddy);
    if (*buddyState != (kFree | k)) break;
    unlink(k, buddy);
    char* upper = std::max(block, buddy);
    *stateOf(upper) = kInterior;
    block = std::min(block, buddy);
    ++k;
  }
  *stateOf(block) = kFree | uint8_t(k);
  pushTail(k, block);
  return true;
}

bool BuddyPool::takeSegment(size_t size) {
  Segment segment;
  segment.states.reset(new (std::nothrow) uint8_t[size / kGranule]);
  if (!segment.states || !memory_.commit(size + kUnit, &segment.memory)) return false;
  if (tags_) tags_->add(tag_, size + kUnit, 1);
  auto base = reinterpret_cast<uintptr_t>(segment.memory.address);
  // Rounding up skips at most 0xFFFF bytes, which the extra unit committed above covers.
  segment.usable = reinterpret_cast<char*>((base + kUnit - 1) & ~uintptr_t(kUnit - 1));
  segment.usableSize = size;
  std::fill_n(segment.states.get(), size / kGranule, kInterior);
  char* usable = segment.usable;
  auto at = std::upper_bound(byAddress_.begin(), byAddress_.end(), usable,
                             [this](const char* b, uint32_t i) { return b < segments_[i].usable; });
  byAddress_.insert(at, uint32_t(segments_.size()));
  segments_.push_back(std::move(segment));
  Segment& added = segments_.back();
  for (size_t offset = 0; offset < size; offset += kUnit) {
    added.states[offset / kGranule] = kFree | kTopClass;
    pushTail(kTopClass, usable + offset);
  }
  total_ += size;
  return true;
}

uint16_t BuddyPool::setSize(uint64_t bytes) {
  if (bytes < total_) {
    if (bytes == 0) releaseAll();
    return 0;
  }
  if (segments_.size() >= capacity_) return 100;
  while (total_ < bytes && segments_.size() < capacity_) {
    // Whole 64 KB units: a segment holds nothing but units.
    uint64_t size = std::clamp<uint64_t>(bytes - total_, kMinimumSegment, kMaximumSegment);
    // 600 KB becomes 640 KB.
    size = (size + kUnit - 1) & ~uint64_t(kUnit - 1);
    if (!takeSegment(size_t(size))) {
      VcdeMessages().log(4, 2015);
      return 100;
    }
  }
  return 0;
}

// Blocks still handed out become invalid as well; the request counters keep their values.
void BuddyPool::releaseAll() {
  for (Segment& segment : segments_) {
    if (tags_) tags_->subtract(tag_, segment.usableSize + kUnit, 1);
    memory_.release(&segment.memory);
  }
  segments_.clear();
  byAddress_.clear();
  for (FreeList& list : lists_) list = FreeList{};
  total_ = 0;
  handedOut_ = 0;
}
