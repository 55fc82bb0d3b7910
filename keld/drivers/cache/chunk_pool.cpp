/*
 * Serves takes and returns of blocks from the per-processor lists, while chunks are added, retired
 * and freed under the pool mutex. A take looks through the lists from the current processor's
 * onwards; a return sends each link to its chunk's list, or to the chunk's own collected list once
 * that chunk is retiring. KcResizePass reads the free count and picks one change per pass; takes
 * and returns only signal its worker. Locks nest as mutex, then one list lock, then one chunk's
 * CollectedLock, and two list locks are never held together.
 */
#include "keld/drivers/cache/chunk_pool.h"

#include <algorithm>
#include <cstring>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/memory_samples.h"

namespace {

constexpr ULONG kPoolTag = KeldPoolTag("kdBB");
constexpr ULONG kListsTag = KeldPoolTag("kdLF");
constexpr ULONG kChunkTag = KeldPoolTag("kdKC");
constexpr ULONG kLinksTag = KeldPoolTag("kdLB");
constexpr KPRIORITY kResizePriority = 17;
constexpr LONGLONG kMillisecond = 10000;  // in units of 100 ns
constexpr ULONG kLongWaitMs = 4000;        // after a refused chunk
constexpr ULONG kIdleWaitMs = 2000;        // after a pass with nothing to do
// Eight blocks of 512 bytes hold one 4096-byte page; KcMapBlocks sizes its local address array by
// this.
constexpr ULONG kMaxChain = 8;

// The old IRQL is stored only once the lock is held, so a waiting processor cannot overwrite the
// holder's value. Each record keeps its own, which lets nested locks restore correctly when
// released in reverse order.
void Lock(KcLockRecord* record) { record->OldIrql = KfAcquireSpinLock(&record->Lock); }

void Unlock(KcLockRecord* record) { KfReleaseSpinLock(&record->Lock, record->OldIrql); }

// This wait can block, so it must not be entered with a spin lock held; that is why the mutex
// comes first in the lock order.
void LockMutex(KcChunkPool* pool) { KeWaitForSingleObject(&pool->Mutex, Executive, KernelMode, FALSE, nullptr); }

void UnlockMutex(KcChunkPool* pool) { KeReleaseMutex(&pool->Mutex, FALSE); }

void Delay(ULONG ms) {
  LARGE_INTEGER interval;
  // A negative interval is relative to now: 2000 ms becomes -20,000,000 units.
  interval.QuadPart = -static_cast<LONGLONG>(ms) * kMillisecond;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Callers do this after dropping the list lock, so FreeBlocks can briefly differ from the sum of
// the lists, and even dip below zero when a take overtakes the return that supplied its blocks.
// Compare it as a signed number.
void ChangeFreeBlocks(KcChunkPool* pool, LONG amount) {
  InterlockedExchangeAdd(&pool->FreeBlocks, amount);
  KcCount(KcStatistics.FreeBlocks, amount);
}

// A list's count changes only under its lock; readers outside it load it atomically.
void AddToList(KcFreeList* list, LONG amount) { KcTally(list->FreeCount, amount); }

// Appends the links head..tail to a list (under its lock).
void Append(KcFreeList* list, KcBlockLink* head, KcBlockLink* tail, LONG count) {
  // tail->Next must already be null: Collect clears it on each link and AddNewChunk builds its
  // last link that way.
  if (list->Tail) {
    list->Tail->Next = head;
  } else {
    list->Head = head;
  }
  list->Tail = tail;
  AddToList(list, count);
}

// Under the chunk's own lock.
void Collect(KcChunk* chunk, KcBlockLink* link) {
  // The link's old successor is lost here, so a caller walking a list must read Next beforehand.
  link->Next = nullptr;
  if (chunk->CollectedTail) {
    chunk->CollectedTail->Next = link;
  } else {
    chunk->CollectedHead = link;
  }
  chunk->CollectedTail = link;
  ++chunk->CollectedCount;
}

// Also undoes a half-built chunk from AddNewChunk, which is why each part is tested and the record
// must be zeroed before anything is allocated.
void FreeChunk(KcChunkPool* pool, KcChunk* chunk) {
  if (chunk->LinksMdl) KcFreeLockedBuffer(chunk->LinksMdl);
  if (chunk->Memory) KcFreeChunkMemory(pool->FastMap, chunk->Memory);
  ExFreePoolWithTag(chunk, kChunkTag);
}

// Under the mutex.
void KcReactivateChunk(KcChunkPool* pool, KcChunk* chunk) {
  KcFreeList* list = &pool->Lists[chunk->Processor];
  Lock(&list->Lock);
  Lock(&chunk->CollectedLock);
  // With both locks held, a concurrent return either collected its block before this point, and
  // the block moves to the list below, or sees the active state and uses the list itself.
  InterlockedExchange(&chunk->State, KC_CHUNK_ACTIVE);
  const LONG collected = static_cast<LONG>(chunk->CollectedCount);
  // An empty run has a null tail, which Append would store as the list's tail.
  if (collected > 0) Append(list, chunk->CollectedHead, chunk->CollectedTail, collected);
  chunk->CollectedHead = chunk->CollectedTail = nullptr;
  chunk->CollectedCount = 0;
  Unlock(&chunk->CollectedLock);
  Unlock(&list->Lock);
  ChangeFreeBlocks(pool, collected);
  InterlockedDecrement(&pool->RetiringCount);
  ++pool->ChunksReactivated;
  KcCount(KcStatistics.ChunksReactivated);
}

// Under the mutex: a new chunk with every block free, or FALSE with nothing left.
BOOLEAN AddNewChunk(KcChunkPool* pool) {
  // Retiring chunks count towards the limit until KcFreeDrainedChunks removes them.
  if (static_cast<ULONG>(KcRead(pool->ChunkCount)) >= pool->MaxChunks) return FALSE;
  auto* chunk = static_cast<KcChunk*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcChunk), kChunkTag));
  if (!chunk) return FALSE;
  *chunk = KcChunk{};
  chunk->State = KC_CHUNK_ACTIVE;
  chunk->BlockCount = pool->BlocksPerChunk;
  chunk->Memory = KcAllocateChunkMemory(pool->FastMap, pool->BlocksPerChunk * KC_BLOCK_SIZE);
  if (chunk->Memory) {
    chunk->Links = static_cast<KcBlockLink*>(
        KcAllocateLockedBuffer(SIZE_T{pool->BlocksPerChunk} * sizeof(KcBlockLink), kLinksTag, &chunk->LinksMdl));
  }
  if (!chunk->Memory || !chunk->Links) {
    FreeChunk(pool, chunk);
    return FALSE;
  }
  const ULONG count = pool->BlocksPerChunk;
  for (ULONG i = 0; i < count; ++i) chunk->Links[i] = {chunk, i + 1 < count ? &chunk->Links[i + 1] : nullptr};
  // The whole chunk goes to one list: with two processors, four chunks leave two on each. The
  // mutex guards NextProcessor.
  chunk->Processor = pool->NextProcessor;
  pool->NextProcessor = (pool->NextProcessor + 1) % pool->ProcessorCount;
  KcFreeList* list = &pool->Lists[chunk->Processor];
  Lock(&list->Lock);
  Append(list, &chunk->Links[0], &chunk->Links[count - 1], static_cast<LONG>(count));
  Unlock(&list->Lock);
  InterlockedExchangeAdd(&pool->TotalBlocks, static_cast<LONG>(count));
  ChangeFreeBlocks(pool, static_cast<LONG>(count));
  // Newest in front, so KcRetireChunk, which picks the first active chunk, starts with the latest
  // one added.
  chunk->Next = pool->Chunks;
  pool->Chunks = chunk;
  InterlockedIncrement(&pool->ChunkCount);
  ++pool->ChunksAdded;
  KcCount(KcStatistics.ChunksAdded);
  return TRUE;
}

// Takes `count` links from the head of a list that holds them (under its lock).
KcBlockLink* TakeFromList(KcFreeList* list, ULONG count) {
  // The caller has checked under the lock that the list holds at least `count` links and that
  // `count` is not zero; the walk has no null test of its own.
  KcBlockLink* head = list->Head;
  KcBlockLink* last = head;
  for (ULONG i = 1; i < count; ++i) last = last->Next;
  list->Head = last->Next;
  last->Next = nullptr;
  // Append and KcReturnBlocks recognise an empty list by its null Tail, so a stale one would lose
  // the blocks added next.
  if (!list->Head) list->Tail = nullptr;
  AddToList(list, -static_cast<LONG>(count));
  list->Taken += count;
  return head;
}

// Reads the states without the list lock, so a chunk may begin retiring right after a false
// answer; the next check of the chain then finds it. The chain's own blocks are not collected,
// which keeps their chunks from being freed meanwhile.
bool TouchesRetiring(const KcBlockLink* chain) {
  for (const KcBlockLink* link = chain; link; link = link->Next) {
    if (KcRead(link->Chunk->State) == KC_CHUNK_RETIRING) return true;
  }
  return false;
}

}  // namespace

KcChunkPool* KcCreateChunkPool(ULONG chunk_count, ULONG blocks_per_chunk, ULONG min_free_chunks,
                               ULONG max_free_chunks, KcFastMap* fast_map) {
  auto* pool = static_cast<KcChunkPool*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcChunkPool), kPoolTag));
  if (!pool) return nullptr;
  *pool = KcChunkPool{};
  pool->FastMap = fast_map;
  pool->ProcessorCount = static_cast<ULONG>(KeNumberProcessors);
  const SIZE_T lists_bytes = SIZE_T{pool->ProcessorCount} * sizeof(KcFreeList);
  pool->Lists = static_cast<KcFreeList*>(ExAllocatePoolWithTag(NonPagedPool, lists_bytes, kListsTag));
  if (!pool->Lists) {
    ExFreePoolWithTag(pool, kPoolTag);
    return nullptr;
  }
  for (ULONG i = 0; i < pool->ProcessorCount; ++i) pool->Lists[i] = KcFreeList{};
  // Eight percent of installed memory, rounded down: 1024 MB gives 81.
  pool->ReserveMB = KcInstalledMegabytes() * 8 / 100;
  pool->BlockSize = KC_BLOCK_SIZE;
  pool->BlocksPerChunk = blocks_per_chunk;
  // A chunk of 512 blocks is 256 KB, which would divide to 0 and is raised to 1; 8192 blocks give
  // 4.
  pool->ChunkMB = std::max<ULONG>(1, blocks_per_chunk * KC_BLOCK_SIZE / 1048576);
  pool->MaxChunks = chunk_count;
  pool->MinFreeBlocks = blocks_per_chunk * min_free_chunks;
  pool->MaxFreeBlocks = blocks_per_chunk * max_free_chunks;
  KeInitializeMutex(&pool->Mutex, 0);
  // Created last because its first pass may run at once and needs the mutex, lists and limits in
  // place.
  pool->ResizeWorker = KcCreateWorker(KcResizePass, KC_NO_PERIOD, kResizePriority, pool, "resize");
  if (!pool->ResizeWorker) {
    ExFreePoolWithTag(pool->Lists, kListsTag);
    ExFreePoolWithTag(pool, kPoolTag);
    return nullptr;
  }
  KcSignalWorker(pool->ResizeWorker);
  return pool;
}

void KcFreeChunkPool(KcChunkPool* pool) {
  if (!pool) return;
  // Passes walk and change the chunk list, so the worker must be gone before the loop, which takes
  // no mutex. Chunks are freed whether or not their blocks are back: no chain may be used
  // afterwards.
  KcStopWorker(pool->ResizeWorker);
  while (KcChunk* chunk = pool->Chunks) {
    pool->Chunks = chunk->Next;
    FreeChunk(pool, chunk);
  }
  ExFreePoolWithTag(pool->Lists, kListsTag);
  ExFreePoolWithTag(pool, kPoolTag);
}

void KcDisableChunkPoolResize(KcChunkPool* pool) { KcEnableWorker(pool->ResizeWorker, FALSE); }

volatile LONG KcFailingBlockTakes = 0;

KcBlockLink* KcTakeBlocks(KcChunkPool* pool, ULONG count) {
  if (count == 0 || KcRead(pool->FreeBlocks) < static_cast<LONG>(count)) return nullptr;
  // The plain read keeps ordinary takes from changing the counter. If two takes both read 1, the
  // decrements give 0 and -1, and only the first fails.
  if (KcRead(KcFailingBlockTakes) > 0 && InterlockedDecrement(&KcFailingBlockTakes) >= 0) return nullptr;
  const ULONG processors = pool->ProcessorCount;
  const ULONG start = KeGetCurrentProcessorNumber() % processors;
  KcBlockLink* chain = nullptr;
  // From processor 3 of 8 the order is 3 to 7, then 0 to 2, and then the same round again with
  // waiting.
  for (ULONG step = 0; step < 2 * processors && !chain; ++step) {
    KcFreeList* list = &pool->Lists[(start + step) % processors];
    // An unlocked look that spares the lock of a list too short to serve; the count is tested
    // again under the lock, since another take may have come between.
    if (KcRead(list->FreeCount) < static_cast<LONG>(count)) continue;
    // First round: skip a busy list when another may serve; second round: wait.
    if (step < processors) {
      if (!KcAcquireSpinLockChecked(&list->Lock)) continue;
    } else {
      Lock(&list->Lock);
    }
    if (KcRead(list->FreeCount) >= static_cast<LONG>(count)) chain = TakeFromList(list, count);
    Unlock(&list->Lock);
  }
  // Lists are not combined: 30 free blocks spread as 7, 7, 7, 5 and 4 cannot serve a take of 8.
  if (!chain) return nullptr;
  KcTally(pool->BlocksHandedOut, static_cast<LONG>(count));
  ChangeFreeBlocks(pool, -static_cast<LONG>(count));
  KcTally(KcStatistics.BlocksTaken, count);
  KcCount(KcStatistics.BlocksInUse, static_cast<LONG>(count));
  if (KcRead(pool->FreeBlocks) < static_cast<LONG>(pool->MinFreeBlocks)) KcSignalWorker(pool->ResizeWorker);
  return chain;
}

ULONG KcReturnBlocks(KcChunkPool* pool, KcBlockLink* chain) {
  ULONG returned = 0;
  bool chunk_complete = false;
  KcBlockLink* link = chain;
  while (link) {
    // One lock per run of links of the same processor; a chain's links mostly share a
    // chunk, whose processor and state are read once.
    KcChunk* chunk = link->Chunk;
    // Processor is fixed when the chunk is created, so it can be read before the lock it selects.
    const ULONG processor = chunk->Processor;
    KcFreeList* list = &pool->Lists[processor];
    KcBlockLink* run_head = nullptr;
    KcBlockLink* run_tail = nullptr;
    LONG run = 0;
    Lock(&list->Lock);
    // A chunk's state changes only under its processor's list lock.
    bool active = chunk->State == KC_CHUNK_ACTIVE;
    for (;;) {
      KcBlockLink* next = link->Next;
      if (active) {
        if (run_tail) {
          run_tail->Next = link;
        } else {
          run_head = link;
        }
        run_tail = link;
        ++run;
      } else {
        Lock(&chunk->CollectedLock);
        Collect(chunk, link);
        // Once the last block is in, a running pass may free the chunk as soon as CollectedLock is
        // released; after that the loop only compares the chunk's address.
        if (chunk->CollectedCount == chunk->BlockCount) chunk_complete = true;
        Unlock(&chunk->CollectedLock);
      }
      ++returned;
      link = next;
      if (!link) break;
      if (link->Chunk != chunk) {
        if (link->Chunk->Processor != processor) break;
        chunk = link->Chunk;
        active = chunk->State == KC_CHUNK_ACTIVE;
      }
    }
    if (run > 0) {
      // The run goes in front, so the next take from this list reuses these blocks first.
      run_tail->Next = list->Head;
      list->Head = run_head;
      if (!list->Tail) list->Tail = run_tail;
      AddToList(list, run);
    }
    Unlock(&list->Lock);
    // Collected blocks are left out: returning 8 blocks to a retiring chunk yields 8 but leaves
    // FreeBlocks unchanged.
    if (run > 0) ChangeFreeBlocks(pool, run);
  }
  if (returned == 0) return 0;
  KcTally(pool->BlocksReturned, static_cast<LONG>(returned));
  KcCount(KcStatistics.BlocksInUse, -static_cast<LONG>(returned));
  if (KcRead(pool->FreeBlocks) > static_cast<LONG>(pool->MaxFreeBlocks) || chunk_complete) {
    KcSignalWorker(pool->ResizeWorker);
  }
  return returned;
}

ULONG KcMapBlocks(KcChunkPool* pool, KcBlockLink** chain, PUCHAR* addresses) {
  ULONG count = 0;
  for (KcBlockLink* link = *chain; link; link = link->Next) {
    // A ninth link, like a failed mapping below, gives 0 and leaves the chain with the caller,
    // unchanged.
    if (count == kMaxChain) return 0;
    addresses[count] = static_cast<PUCHAR>(
        KcMapChunkPage(pool->FastMap, link->Chunk->Memory, KcBlockIndex(link) * KC_BLOCK_SIZE));
    if (!addresses[count]) return 0;
    ++count;
  }
  // The count comes first so that the chain is not walked again while no chunk is retiring.
  if (KcRead(pool->RetiringCount) == 0 || !TouchesRetiring(*chain)) return count;
  KcBlockLink* fresh = KcTakeBlocks(pool, count);
  if (!fresh) return count;  // the old blocks serve as they are
  PUCHAR moved[kMaxChain];
  ULONG i = 0;
  for (KcBlockLink* link = fresh; link; link = link->Next, ++i) {
    moved[i] = static_cast<PUCHAR>(
        KcMapChunkPage(pool->FastMap, link->Chunk->Memory, KcBlockIndex(link) * KC_BLOCK_SIZE));
    // `addresses` is not overwritten until every fresh block is mapped, so on failure it still
    // describes the old chain.
    if (!moved[i]) {
      KcReturnBlocks(pool, fresh);
      return count;
    }
  }
  for (i = 0; i < count; ++i) {
    std::memcpy(moved[i], addresses[i], KC_BLOCK_SIZE);
    addresses[i] = moved[i];
  }
  // Only after the copy: returning the last block of a retiring chunk lets the worker free the
  // memory being read.
  KcReturnBlocks(pool, *chain);
  *chain = fresh;
  return count;
}

ULONG KcCheckBlockChain(KcChunkPool* pool, KcBlockLink** chain, KcBlockLink** last) {
  ULONG count = 0;
  *last = nullptr;
  for (KcBlockLink* link = *chain; link; link = link->Next) {
    ++count;
    *last = link;
  }
  // One link on a retiring chunk is enough to give up the entire chain, and its content is not
  // copied as it is in KcMapBlocks.
  if (count == 0 || !TouchesRetiring(*chain)) return count;
  KcReturnBlocks(pool, *chain);
  *chain = nullptr;
  *last = nullptr;
  return 0;
}

BOOLEAN KcAddChunk(KcChunkPool* pool) {
  LockMutex(pool);
  // Bringing back a retiring chunk needs no allocation and is not held to MaxChunks, so it can
  // succeed where a new chunk would be refused.
  KcChunk* retiring = pool->Chunks;
  while (retiring && KcRead(retiring->State) != KC_CHUNK_RETIRING) retiring = retiring->Next;
  BOOLEAN added = TRUE;
  if (retiring) {
    KcReactivateChunk(pool, retiring);
  } else {
    added = AddNewChunk(pool);
  }
  UnlockMutex(pool);
  return added;
}

BOOLEAN KcRetireChunk(KcChunkPool* pool) {
  LockMutex(pool);
  KcChunk* chunk = pool->Chunks;
  while (chunk && KcRead(chunk->State) != KC_CHUNK_ACTIVE) chunk = chunk->Next;
  if (!chunk) {
    UnlockMutex(pool);
    return FALSE;
  }
  KcFreeList* list = &pool->Lists[chunk->Processor];
  LONG moved = 0;
  Lock(&list->Lock);
  Lock(&chunk->CollectedLock);
  // The state change and the sweep of the list happen under one hold of the list lock; otherwise a
  // return could put a block of this chunk back on the part already swept.
  InterlockedExchange(&chunk->State, KC_CHUNK_RETIRING);
  KcBlockLink* kept_tail = nullptr;
  for (KcBlockLink* link = list->Head; link;) {
    KcBlockLink* next = link->Next;
    if (link->Chunk == chunk) {
      if (kept_tail) {
        kept_tail->Next = next;
      } else {
        list->Head = next;
      }
      Collect(chunk, link);
      ++moved;
    } else {
      kept_tail = link;
    }
    link = next;
  }
  // Null when the list held nothing but this chunk's blocks.
  list->Tail = kept_tail;
  AddToList(list, -moved);
  Unlock(&chunk->CollectedLock);
  Unlock(&list->Lock);
  ChangeFreeBlocks(pool, -moved);
  InterlockedIncrement(&pool->RetiringCount);
  ++pool->ChunksRetired;
  KcCount(KcStatistics.ChunksRetired);
  UnlockMutex(pool);
  return TRUE;
}

void KcFreeDrainedChunks(KcChunkPool* pool) {
  KcChunk* drained = nullptr;
  LockMutex(pool);
  // `place` is the pointer that leads to the chunk, so the first chunk is unlinked just like a
  // later one.
  for (KcChunk** place = &pool->Chunks; *place;) {
    KcChunk* chunk = *place;
    bool complete = false;
    if (KcRead(chunk->State) == KC_CHUNK_RETIRING) {
      Lock(&chunk->CollectedLock);
      complete = chunk->CollectedCount == chunk->BlockCount;
      Unlock(&chunk->CollectedLock);
    }
    if (!complete) {
      place = &chunk->Next;
      continue;
    }
    *place = chunk->Next;
    chunk->Next = drained;
    drained = chunk;
    // FreeBlocks already fell when the chunk was retired; only the total changes here.
    InterlockedExchangeAdd(&pool->TotalBlocks, -static_cast<LONG>(chunk->BlockCount));
    InterlockedDecrement(&pool->ChunkCount);
    InterlockedDecrement(&pool->RetiringCount);
    ++pool->ChunksFreed;
    KcCount(KcStatistics.ChunksFreed);
  }
  UnlockMutex(pool);
  // Nothing refers to these chunks any more, so their memory is released without holding up the
  // mutex.
  while (drained) {
    KcChunk* next = drained->Next;
    FreeChunk(pool, drained);
    drained = next;
  }
}

void KcResizePass(PVOID context) {
  auto* pool = static_cast<KcChunkPool*>(context);
  // Runs before the choice below, so a fully collected chunk is freed rather than reactivated, and
  // its place under MaxChunks is open again.
  KcFreeDrainedChunks(pool);
  KcSampleMemory();
  const LONG free_blocks = KcRead(pool->FreeBlocks);
  if (free_blocks > static_cast<LONG>(pool->MaxFreeBlocks)) {
    KcRetireChunk(pool);
    // No delay here or after an added chunk, so the worker can act on its next signal straight
    // away.
    return;
  }
  const ULONG available = KcAvailableMegabytes();
  if (free_blocks < static_cast<LONG>(pool->MinFreeBlocks) &&
      static_cast<ULONG>(KcRead(pool->ChunkCount)) < pool->MaxChunks && available + 60 > pool->ReserveMB) {
    if (KcAddChunk(pool)) {
      pool->ReserveMB = KcInstalledMegabytes() * 8 / 100;
      return;
    }
    // Hold further chunks back until memory has grown, and give one back.
    pool->ReserveMB = available + 2 * pool->ChunkMB;
    KcRetireChunk(pool);
    Delay(kLongWaitMs);
    return;
  }
  Delay(kIdleWaitMs);
}
