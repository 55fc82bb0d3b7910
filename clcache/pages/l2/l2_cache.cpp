/*
 * Keeps images of pages that leave the level-1 cache, cut into pool elements chained per page.
 * L2Store moves a page in, L2Claim reserves it for one request, and L2Load copies it back and
 * returns its header to level 1, while L2Discard gives it up. Headers sit in a hash table, and the
 * first element of each chain sits in a list with the newest at the head, from whose tail victims
 * are taken. One mutex guards this shared state, and headers are dropped after it is released.
 * L2Start comes first; L2Stop must end the usage thread before L2Release frees the state.
 */
#include "clcache/pages/l2/l2_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/l2/l2_codec.h"
#include "clcache/pages/l2/l2_state.h"
#include "clcache/pages/l2/l2_usage_thread.h"
#include "clcache/pages/page_hash.h"
#include "clcache/pages/page_host.h"
#include "clcache/settings/engine_settings.h"
#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/acre_pool.h"
#include "clcache/support/pools/pool_api.h"

namespace {

int32_t evictNothing(CVQCachePool*) { return 0; }
// The pool finds this table through s.owner, which L2Start registers as the pool's handle.
const CacheEvictTable kEvictTable = {&evictNothing, &evictNothing, &L2OnEvict};

L2State g_state;

uint32_t slotOf(CachedFile* file, uint32_t page) { return PageHashSlot(file->handle, page, g_state.slots); }

// Keeps the memory tag in step with the elements taken from the pool: 3 adds 3 * sizeof(Dce) bytes
// and 3 blocks, -3 takes them off again.
void countElements(int64_t n) {
  L2State& s = g_state;
  if (!s.environment.tags || n == 0) return;
  if (n > 0) {
    s.environment.tags->add(s.tag, uint64_t(n) * sizeof(Dce), uint32_t(n));
  } else {
    s.environment.tags->subtract(s.tag, uint64_t(-n) * sizeof(Dce), uint32_t(-n));
  }
}

// Hash chain of the level 2 (level-2 mutex held).
void hashUnlink(Lch* header) {
  // The slot was saved by L2Store, so unlinking does not need the header's file.
  Lch** link = &g_state.hash[header->level2Slot];
  while (*link != kEndOfChain && *link != header) link = &(*link)->hashLink;
  if (*link == header) *link = header->hashLink;
  // Null means "in no chain". The last header of a chain holds kEndOfChain instead, which is why
  // L2Load and L2Discard can test the link to see whether a header is still hashed.
  header->hashLink = nullptr;
}

// Takes the first element of a page's chain; the other elements stay off the list. listPrevious
// leads towards the head, so walking it from the tail goes from old to new.
void listPushHead(Dce* first) {
  L2State& s = g_state;
  first->listPrevious = nullptr;
  first->listNext = s.head;
  if (s.head) {
    s.head->listPrevious = first;
  } else {
    s.tail = first;
  }
  s.head = first;
}

// The element must be on the list: two null links are read as "sole member", and head and tail
// would both be cleared.
void listRemove(Dce* first) {
  L2State& s = g_state;
  if (first->listPrevious) {
    first->listPrevious->listNext = first->listNext;
  } else {
    s.head = first->listNext;
  }
  if (first->listNext) {
    first->listNext->listPrevious = first->listPrevious;
  } else {
    s.tail = first->listPrevious;
  }
  first->listPrevious = first->listNext = nullptr;
}

// Gives a chain's elements back to the pool.
void returnChain(Dce* element) {
  int64_t n = 0;
  while (element) {
    // Read before PoolFree, after which the element belongs to the pool again.
    Dce* next = element->next;
    PoolFree(g_state.pool, element);
    element = next;
    ++n;
  }
  countElements(-n);
}

// Drops the headers queued through their hash links.
void dropQueued(Lch* queue) {
  // Call without the level-2 mutex, since dropping goes out to the host. The link is read and
  // cleared first because the header may be gone after the drop.
  while (queue != kEndOfChain) {
    Lch* header = queue;
    queue = header->hashLink;
    header->hashLink = nullptr;
    L2DropHeader(header);
  }
}

// Finds (file, page); stale entries met are unlinked, their elements returned and the
// headers queued on *stale. Claimed stale entries belong to their claimer and stay.
Lch* hashFind(CachedFile* file, uint32_t page, Lch** stale) {
  L2State& s = g_state;
  // A page stored under an older generation is stale, even though file and page number match.
  uint32_t generation = PageFileGeneration(file);
  Lch** link = &s.hash[slotOf(file, page)];
  while (*link != kEndOfChain) {
    Lch* header = *link;
    if (header->pageNumber != page || header->file != file) {
      link = &header->hashLink;
      continue;
    }
    if (header->generation == generation) return header;
    if (header->flags & kLchClaimed) {
      link = &header->hashLink;
      continue;
    }
    *link = header->hashLink;
    // link stays where it is: it already holds the successor, so the loop goes on from there.
    --s.entries;
    if (header->elements) {
      listRemove(header->elements);
      returnChain(header->elements);
      header->elements = nullptr;
    }
    header->flags &= uint16_t(~kLchInLevel2);
    // Once out of its chain, the header reuses its hash link for the caller's queue, which
    // therefore has to start as kEndOfChain.
    header->hashLink = *stale;
    *stale = header;
  }
  return nullptr;
}

// Victims from the tail for `needed` elements (see L2Store). Answers the collected
// chain (its first element counts them) and queues the victims' headers.
Dce* collectVictims(uint32_t needed, Lch** victims) {
  // Victims should share the acre of the first one. Up to 64 candidates in a row from other acres
  // are passed over; the 65th is taken anyway and ends the search. For 5 elements, victims of 2
  // and 4 give a chain of 6, and L2Store returns the surplus one.
  L2State& s = g_state;
  Dce* collected = nullptr;
  Dce* collectedTail = nullptr;
  uint32_t count = 0;
  CAcre* reference = nullptr;
  uint32_t skips = 0;
  for (Dce* candidate = s.tail; candidate && count < needed;) {
    // Saved now because listRemove clears the candidate's links.
    Dce* towardsHead = candidate->listPrevious;
    Lch* owner = candidate->owner;
    // A claimed page is about to be loaded, so its elements must stay.
    if (owner->flags & kLchClaimed) {
      candidate = towardsHead;
      continue;
    }
    CAcre* acre = nullptr;
    AcrePoolGetAcre(s.pool, candidate, &acre);
    bool last = false;
    if (!reference) {
      reference = acre;
    } else if (acre == reference) {
      skips = 0;
    } else if (skips++ < 64) {
      candidate = towardsHead;
      continue;
    } else {
      last = true;
    }
    hashUnlink(owner);
    --s.entries;
    s.counters.discarded.fetch_add(1, std::memory_order_relaxed);
    // The elements now belong to the collected chain, so the header must stop pointing at them
    // before it is dropped.
    owner->elements = nullptr;
    owner->flags &= uint16_t(~kLchInLevel2);
    owner->hashLink = *victims;
    *victims = owner;
    listRemove(candidate);
    uint32_t victimCount = candidate->count;
    if (collectedTail) {
      collectedTail->next = candidate;
      candidate->previous = collectedTail;
      collected->count = uint8_t(collected->count + victimCount);
    } else {
      collected = candidate;
    }
    // The next victim is joined after the last element of this one, not after its first.
    collectedTail = candidate;
    while (collectedTail->next) collectedTail = collectedTail->next;
    count += victimCount;
    if (last) break;
    candidate = towardsHead;
  }
  // Too few elements were found: they go back to the pool, but the victims stay evicted and their
  // headers stay queued for the caller.
  if (collected && count < needed) {
    returnChain(collected);
    return nullptr;
  }
  return collected;
}

// The upper bound keeps the caller's cast to 32 bits from wrapping: 6 GB would otherwise turn into
// 2 GB.
uint64_t poolMaximum(uint64_t limit) {
  // The pool reads 0 as "no maximum": a limit of 0 is the floor.
  return std::clamp<uint64_t>(limit, kL2LimitFloor, 0xFFFFFFFFu);
}

}  // namespace

L2State& L2() { return g_state; }

// Links both ways and copies the page's identity into the buffer, so that the two agree.
void BindHeader(Lch* header, Pch* buffer) {
  header->buffer = buffer;
  buffer->page = header;
  buffer->window[0] = header->window[0];
  buffer->window[1] = header->window[1];
  buffer->pageNumber = header->pageNumber;
}

void UnbindHeader(Lch* header, Pch* buffer) {
  header->buffer = nullptr;
  if (buffer) buffer->page = nullptr;
}

void L2DropHeader(Lch* header) { PageDropHeader(*g_state.environment.host, header); }

// Rounds down, so 199 of 200 gives 99. A limit of 0 gives 0 even with bytes in use, and use above
// the limit is capped at 100.
uint32_t L2UsagePercentOf(uint64_t used, uint64_t limit) {
  if (used == 0 || limit == 0) return 0;
  if (used > limit) return 100;
  return uint32_t(used * 100 / limit);
}

uint32_t L2UsagePercent() { return L2UsagePercentOf(L2PoolBytesInUse(), g_state.limit.load()); }

uint64_t L2PoolBytesInUse() { return g_state.pool ? g_state.pool->getBytesInUse() : 0; }

uint32_t L2AcreBytes() {
  uint32_t size = 0;
  if (!g_state.pool || AcrePoolGetAcreSize(g_state.pool, &size) < 0) return 0;
  return size;
}

bool L2IsOn() { return g_state.on.load(); }
bool L2HasStored() { return g_state.hasStored.load(); }
uint64_t L2Limit() { return g_state.limit.load(); }
uint64_t L2Ceiling() { return g_state.ceiling.load(); }

uint32_t L2EntryCount() {
  L2Hold hold(g_state.mutex);
  return g_state.entries;
}

namespace {

// L2SetCeiling: true when it switched the level 2 off.
bool applyCeiling() {
  // Call without the level-2 mutex, as L2SetLimit takes it and then drops headers outside it. This
  // can switch the level 2 off but not on.
  L2State& s = g_state;
  const VcdeEngineSettings& settings = *s.environment.settings;
  // Setting 1024 holds bytes already.
  uint64_t minimum = settings.get(1024);
  uint64_t available = s.environment.figures->availableMemory();
  s.minimumFree = minimum;
  bool off = minimum >= available;
  if (off) {
    s.on = false;
    L2SetLimit(0);
    VcdeMessages().log(4, 2120, {std::to_string(settings.get(1100)), std::to_string(available / 1024),
                                 std::to_string(s.totalMemory / 1024)});
  }
  // Dividing first keeps the product small at the cost of a little precision: 1050 bytes at 25
  // percent give 10 * 25 = 250.
  s.ceiling = available / 100 * settings.get(1010);
  return off;
}

}  // namespace

void L2SetCeiling() { applyCeiling(); }

// Lowering the limit can make the pool call L2OnEvict, which leaves elements in pendingFree and
// headers in evicted. Both are emptied here, the elements under the mutex and the headers after
// it.
void L2SetLimit(uint64_t bytes) {
  L2State& s = g_state;
  Lch* queue = kEndOfChain;
  {
    L2Hold hold(s.mutex);
    s.limit = bytes;
    if (s.pool) {
      PoolSetMaxBytes(s.pool, uint32_t(poolMaximum(bytes)));
      // These wait until PoolSetMaxBytes has returned, since the pool must not get elements back
      // in the middle of its shrink.
      for (void* element : s.pendingFree) PoolFree(s.pool, element);
      countElements(-int64_t(s.pendingFree.size()));
      s.pendingFree.clear();
    }
    queue = s.evicted;
    s.evicted = kEndOfChain;
  }
  dropQueued(queue);
}

// Takes no mutex itself; the shrink in L2SetLimit runs with it held. Losing one element ruins the
// page: if a page has A, B and C and the pool reclaims B, then A and C go to pendingFree. Should
// the pool reclaim A next, it is erased from there and so not freed twice.
int32_t L2OnEvict(CVQCachePool*, void** elements, uint32_t n) {
  L2State& s = g_state;
  for (uint32_t i = 0; i < n; ++i) {
    auto* element = static_cast<Dce*>(elements[i]);
    s.pendingFree.erase(element);  // the pool gives this one back itself
    Lch* owner = element->owner;
    // No owner means that an earlier element already took this chain apart.
    if (!owner || !owner->elements) continue;
    // The whole chain goes: a chain made of victims may reach into other acres, whose
    // elements go back to the pool once the shrink is over.
    Dce* first = owner->elements;
    listRemove(first);
    for (Dce* e = first; e; e = e->next) {
      e->owner = nullptr;
      if (e != element) s.pendingFree.insert(e);
    }
    owner->elements = nullptr;
    // The claimer still holds this header, so it stays hashed without elements, and L2Load later
    // answers kL2Reclaimed.
    if (owner->flags & kLchClaimed) {
      s.counters.evictClaimed.fetch_add(1, std::memory_order_relaxed);
    } else {
      hashUnlink(owner);
      --s.entries;
      owner->flags &= uint16_t(~kLchInLevel2);
      s.counters.evictedOut.fetch_add(1, std::memory_order_relaxed);
      // Queued, not dropped, because the mutex is held; L2SetLimit drops it later.
      owner->hashLink = s.evicted;
      s.evicted = owner;
    }
  }
  // Covers just the elements the pool reclaims itself; L2SetLimit subtracts the pending ones.
  countElements(-int64_t(n));
  return 0;
}

// L2Store calls this while holding the level-2 mutex, so code that holds usageMutex must not wait
// for that one.
void L2Signal(bool notOutOfMemory) {
  L2State& s = g_state;
  L2Hold hold(s.usageMutex);
  if (notOutOfMemory) s.counters.growthSignals.fetch_add(1, std::memory_order_relaxed);
  s.gate->open();
}

// Entered and left with the cache domain locked, though it is unlocked in between. Answers 1 when
// the page was stored. On 0 the header has been dropped and must not be used again; the buffer is
// released in both cases.
int L2Store(VcdeRequestFrame* frame, Lch* header) {
  L2State& s = g_state;
  PageCacheHost* host = s.environment.host;
  Pch* buffer = header->buffer;
  CachedFile* file = header->file;
  uint32_t slot = slotOf(file, header->pageNumber);
  UnbindHeader(header, buffer);
  s.environment.level1->Remove(header);
  s.environment.level1->Unlink(buffer);
  // Taken before the domain is unlocked, so a request that no longer finds the page in level 1
  // waits here until it is stored.
  L2Hold hold(s.mutex);
  host->unlockCacheDomain();

  uint16_t saved = 0;
  if (buffer->flags & kPchRefreshed) saved |= kSavedRefreshed;
  if (buffer->flags & kPchCheckIdentity) saved |= kSavedCheckIdentity;
  // Class 7, for instance, is a block of 32 << 7 = 4096 bytes.
  uint32_t blockBytes = uint32_t(32) << buffer->sizeClass;
  uint64_t length = blockBytes;
  if (file->pageSize != 0) {
    length = buffer->flags & kPchUnitSized ? uint64_t(file->unitLength) * buffer->unitCount
                                           : uint64_t(file->pageSize) * buffer->pageCount;
  }
  // Never read past the block, whatever the counts say.
  uint32_t pageLength = uint32_t(std::min<uint64_t>(length, blockBytes));
  const uint8_t* image = static_cast<const uint8_t*>(buffer->block);
  uint32_t stored = pageLength;
  bool compressed = false;
  if (buffer->flags & kPchUnitSized) {
    saved |= kSavedUnitSized;
  } else if (s.scratch && s.environment.codec && file->pageSize > 512) {
    // Goes in as the room in the scratch buffer and comes back as the compressed length. The
    // result is used only if it is smaller than the page.
    uint32_t packed = kL2ScratchBytes;
    if (s.environment.codec->compress(image, pageLength, s.scratch.get(), &packed) && packed < pageLength) {
      image = s.scratch.get();
      stored = packed;
      compressed = true;
    }
  }
  // The buffer is about to be released, so its flags travel on the header until L2Load restores
  // them.
  header->savedBufferFlags = saved;
  // Rounds up: one byte more than a piece takes two elements, and an empty image still takes one.
  // The result must fit the batch below and the 8-bit counts in Dce, so kL2Piece and the largest
  // block size depend on each other.
  uint32_t needed = std::max<uint32_t>(1, (stored + kL2Piece - 1) / kL2Piece);

  Dce* chain = nullptr;
  Lch* victims = kEndOfChain;
  void* batch[256];
  int32_t refused = PoolAllocBatch(s.pool, batch, needed);
  if (refused == 0) {
    for (uint32_t i = 0; i < needed; ++i) {
      auto* e = static_cast<Dce*>(batch[i]);
      e->previous = i ? static_cast<Dce*>(batch[i - 1]) : nullptr;
      e->next = i + 1 < needed ? static_cast<Dce*>(batch[i + 1]) : nullptr;
    }
    chain = static_cast<Dce*>(batch[0]);
    chain->count = uint8_t(needed);
    countElements(needed);
  } else {
    // The pool gave nothing, so older pages make room, and the usage thread is woken to look at
    // the limit.
    chain = collectVictims(needed, &victims);
    s.lastFailureNotOutOfMemory = refused != E_OUTOFMEMORY;
    L2Signal(refused != E_OUTOFMEMORY);
  }

  bool done = chain != nullptr;
  if (done) {
    ++s.entries;
    listPushHead(chain);
    header->level2Slot = slot;
    header->hashLink = s.hash[slot];
    s.hash[slot] = header;
    header->flags |= kLchInLevel2;
    if (compressed) header->flags |= kLchCompressed;
    header->elements = chain;
    header->cleared = 0;
    Dce* e = chain;
    for (uint32_t i = 0; i < needed; ++i, e = e->next) {
      uint32_t offset = i * kL2Piece;
      // The last piece is usually short: with one full piece and 10 bytes stored, the second
      // element gets 10.
      std::memcpy(e->data, image + offset, std::min(kL2Piece, stored - std::min(stored, offset)));
      // Set on each element, because the pool may reclaim one from the middle and L2OnEvict has to
      // find the header from it.
      e->owner = header;
      e->storedLength = stored;
      e->pageLength = pageLength;
      e->sizeClass = buffer->sizeClass;
      e->index = uint8_t(i);
      e->count = uint8_t(needed);
      // Element 0 is left alone, as listPushHead has just set its list links.
      if (i > 0) e->listPrevious = e->listNext = nullptr;
    }
    Dce* last = chain;
    for (uint32_t i = 1; i < needed; ++i) last = last->next;
    // Victims come as whole pages, so their chain can be longer than needed; the rest is cut off
    // and returned.
    Dce* surplus = last->next;
    last->next = nullptr;
    if (surplus) {
      surplus->previous = nullptr;
      returnChain(surplus);
    }
  }
  // The image and the shared scratch buffer are no longer needed. The calls below go to the host
  // and run without the mutex.
  hold.release();
  if (!done) L2DropHeader(header);
  dropQueued(victims);
  host->releaseBuffer(frame, buffer);
  if (done) {
    s.counters.stores.fetch_add(1, std::memory_order_relaxed);
    s.hasStored = true;
  } else {
    s.counters.failedStores.fetch_add(1, std::memory_order_relaxed);
  }
  host->lockCacheDomain();
  return done ? 1 : 0;
}

// Looks without reserving or counting. Unlike L2Claim it also answers a page that another request
// has claimed, and the entry may change once the mutex is released.
void L2Find(VcdeRequestFrame*, CachedFile* file, uint32_t page, Lch** out) {
  Lch* stale = kEndOfChain;
  {
    L2Hold hold(g_state.mutex);
    *out = hashFind(file, page, &stale);
  }
  dropQueued(stale);
}

// The claim protects the header from victim search and stale removal until L2Load or L2Discard
// ends it. A page already claimed counts as a miss.
void L2Claim(VcdeRequestFrame*, CachedFile* file, uint32_t page, Lch** out) {
  L2State& s = g_state;
  Lch* stale = kEndOfChain;
  {
    L2Hold hold(s.mutex);
    Lch* found = hashFind(file, page, &stale);
    if (found && (found->flags & kLchClaimed)) found = nullptr;  // another request loads it
    if (found) {
      found->flags |= kLchClaimed;
      s.counters.hits.fetch_add(1, std::memory_order_relaxed);
      uint64_t now = s.counters.claimedNow.fetch_add(1, std::memory_order_relaxed) + 1;
      // Compare and store need no atomic step, because claims are counted under the mutex.
      if (now > s.counters.claimedPeak.load(std::memory_order_relaxed)) s.counters.claimedPeak = now;
    } else {
      s.counters.misses.fetch_add(1, std::memory_order_relaxed);
    }
    *out = found;
  }
  dropQueued(stale);
}

// The header must already be bound to a buffer with a block. The page leaves level 2 and its
// header enters level 1 whatever the status, so on kL2Reclaimed the buffer does not hold a usable
// image.
uint16_t L2Load(VcdeRequestFrame*, Lch* header) {
  L2State& s = g_state;
  uint16_t status = 0;
  {
    L2Hold hold(s.mutex);
    s.counters.loads.fetch_add(1, std::memory_order_relaxed);
    if (header->flags & kLchClaimed) s.counters.claimedNow.fetch_sub(1, std::memory_order_relaxed);
    header->flags &= uint16_t(~(kLchClaimed | kLchInLevel2));
    if (header->hashLink) {
      hashUnlink(header);
      --s.entries;
    }
    Dce* chain = header->elements;
    Pch* buffer = header->buffer;
    uint16_t saved = header->savedBufferFlags;
    header->savedBufferFlags = 0;
    // The pool reclaimed the elements while the page was claimed.
    if (!chain) {
      header->flags &= uint16_t(~kLchCompressed);
      status = kL2Reclaimed;
    } else {
      buffer->flags &= uint16_t(~(kPchRefreshed | kPchCheckIdentity | kPchUnitSized));
      if (saved & kSavedRefreshed) buffer->flags |= kPchRefreshed;
      if (saved & kSavedCheckIdentity) buffer->flags |= kPchCheckIdentity;
      if (saved & kSavedUnitSized) buffer->flags |= kPchUnitSized;
      bool compressed = header->flags & kLchCompressed;
      uint32_t room = uint32_t(32) << buffer->sizeClass;
      // A compressed image is first joined up in the scratch buffer, which is shared, so the mutex
      // stays held until it is unpacked.
      uint8_t* target = compressed ? s.scratch.get() : static_cast<uint8_t*>(buffer->block);
      uint32_t stored = chain->storedLength;
      uint32_t pageLength = chain->pageLength;
      if (!compressed && stored > room) stored = 0;  // a buffer too small for the page
      uint32_t offset = 0;
      for (Dce* e = chain; e && offset < stored; e = e->next) {
        uint32_t piece = std::min(kL2Piece, stored - offset);
        std::memcpy(target + offset, e->data, piece);
        offset += piece;
      }
      if (compressed) {
        header->flags &= uint16_t(~kLchCompressed);
        // Capped by the block, so a page larger than the new buffer cannot overrun it; the length
        // that comes back must equal the full page.
        uint32_t length = std::min(pageLength, room);
        if (!s.environment.codec ||
            !s.environment.codec->decompress(target, stored, static_cast<uint8_t*>(buffer->block), &length) ||
            length != pageLength)
          status = kL2Reclaimed;
      } else if (stored == 0) {
        status = kL2Reclaimed;
      }
      listRemove(chain);
      returnChain(chain);
      header->elements = nullptr;
    }
  }
  s.environment.level1->Insert(header->file, header);
  return status;
}

// Works for claimed and unclaimed headers, and skips whatever an eviction has already undone. The
// header is gone afterwards.
void L2Discard(Lch* header) {
  L2State& s = g_state;
  {
    L2Hold hold(s.mutex);
    s.counters.discarded.fetch_add(1, std::memory_order_relaxed);
    if (header->flags & kLchClaimed) {
      header->flags &= uint16_t(~kLchClaimed);
      s.counters.claimedNow.fetch_sub(1, std::memory_order_relaxed);
    }
    if (header->hashLink) {
      hashUnlink(header);
      --s.entries;
    }
    if (header->elements) {
      listRemove(header->elements);
      returnChain(header->elements);
      header->elements = nullptr;
    }
    header->flags &= uint16_t(~(kLchInLevel2 | kLchCompressed));
  }
  L2DropHeader(header);
}

// Answers 0, 101 when a resource is refused, or 1021 when the usage check cannot start. Failures
// after the pool exists go through L2Release, which copes with a half-built state.
uint16_t L2Start(uint32_t slots, const L2Environment& environment) {
  L2State& s = g_state;
  s.environment = environment;
  s.on = false;
  CVQCachePool* pool = nullptr;
  if (AcrePoolCreate(0, sizeof(Dce), &pool) < 0) return 101;
  s.pool = pool;
  s.owner.table = &kEvictTable;
  if (environment.tags) s.tag = environment.tags->registerTag("L2 Dce");
  s.totalMemory = environment.figures->totalMemory();
  s.slots = slots;
  // Needed before applyCeiling, which may call L2SetLimit and so take this mutex.
  if (VQMutexCreate("vcde::L2 cache mutex", 0, &s.mutex) < 0) {
    L2Release();
    return 101;
  }
  bool keptOff = applyCeiling();
  if (PoolSetGrowth(pool, kL2GrowthStep) < 0) {
    L2Release();
    return 101;
  }
  // Starts at about a fifth of the ceiling. When kept off, applyCeiling has already set the limit
  // to 0.
  if (!keptOff) L2SetLimit(s.ceiling / 100 * 20);
  s.hash.reset(new (std::nothrow) Lch*[slots]);
  if (environment.pageCompression) s.scratch.reset(new (std::nothrow) uint8_t[kL2ScratchBytes]);
  if (!s.hash || (environment.pageCompression && !s.scratch)) {
    L2Release();
    return 101;
  }
  // Chain walks stop at kEndOfChain, not at null, so an empty slot has to hold that mark.
  std::fill_n(s.hash.get(), slots, kEndOfChain);
  // Registered once the hash is ready, because L2OnEvict unlinks headers from it.
  HandlePoolSetHandleLimit(pool, reinterpret_cast<uintptr_t>(&s.owner));
  // An earlier L2Stop leaves this true, so it is reset before the thread starts.
  s.stop = false;
  s.gate = std::make_unique<EngineGate>();
  if (VQMutexCreate("vcde::L2 usage check mutex", 0, &s.usageMutex) < 0 || !L2StartUsageThread()) {
    VcdeMessages().log(4, 2116);
    L2Stop();
    L2Release();
    return 1021;
  }
  // Free memory at or below the minimum keeps the level 2 off.
  s.on = !keptOff;
  return 0;
}

// Also serves a start that failed early: the gate, thread and mutex are each checked before use.
void L2Stop() {
  L2State& s = g_state;
  if (s.gate) {
    if (s.usageMutex != VQ_NO_HANDLE) VQMutexAcquire(s.usageMutex);
    s.stop = true;
    s.gate->open();
    // Released before the join, since the thread may need this mutex to finish. The gate is
    // destroyed only after the thread has ended.
    if (s.usageMutex != VQ_NO_HANDLE) VQMutexRelease(s.usageMutex);
  }
  if (s.thread.joinable()) s.thread.join();
  s.gate.reset();
  if (s.usageMutex != VQ_NO_HANDLE) VQMutexDestroy(s.usageMutex);
  s.usageMutex = VQ_NO_HANDLE;
}

// Call after L2Stop, as the usage thread must not meet a destroyed pool or mutex. It leaves the
// state ready for another L2Start.
void L2Release() {
  L2State& s = g_state;
  s.on = false;
  if (s.environment.tags && s.pool) s.environment.tags->clear(s.tag);
  if (s.pool) PoolDestroy(s.pool);
  s.pool = nullptr;
  s.hash.reset();
  s.scratch.reset();
  s.head = s.tail = nullptr;
  s.entries = 0;
  s.limit = 0;
  s.ceiling = 0;
  s.hasStored = false;
  s.lastFailureNotOutOfMemory = false;
  s.evicted = kEndOfChain;
  s.pendingFree.clear();
  for (std::atomic<uint64_t>* c :
       {&s.counters.hits, &s.counters.misses, &s.counters.stores, &s.counters.failedStores, &s.counters.loads,
        &s.counters.discarded, &s.counters.evictedOut, &s.counters.evictClaimed, &s.counters.growthSignals,
        &s.counters.raises, &s.counters.forcedCuts, &s.counters.ceilingCuts, &s.counters.memoryCuts,
        &s.counters.claimedNow, &s.counters.claimedPeak, &s.counters.peakUsed})
    c->store(0);
  // A running minimum starts at the largest value, so the first figure measured replaces it.
  s.counters.lowestFree = ~uint64_t(0);
  if (s.mutex != VQ_NO_HANDLE) VQMutexDestroy(s.mutex);
  s.mutex = VQ_NO_HANDLE;
}
