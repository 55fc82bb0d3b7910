// KcChunkPool: chunks of physical memory carved into 512-byte blocks, the unit the
// cache stores page content in.
//
// Free blocks wait on one list per processor, so most takes and returns touch only the
// local list. A resize worker adds a chunk when free blocks run low (and memory allows),
// retires one when too many are free, and frees a retired chunk once all its blocks are
// back. Blocks of a retiring chunk never return to a processor list; blocks still in use
// there move to fresh ones the next time they are mapped.
//
// The pool starts small: creation signals the worker once, and each pass adds at most
// one chunk, so the pool grows as takes wake the worker.
#pragma once

#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/spin_lock_mode.h"
#include "keld/drivers/cache/worker.h"
#include "platform/ksim/kernel.h"

constexpr ULONG KC_BLOCK_SIZE = 512;
constexpr LONG KC_CHUNK_ACTIVE = 3;
constexpr LONG KC_CHUNK_RETIRING = 2;

struct KcChunk;

// One per block, in its chunk's link array; the block's data lie at (its index in the
// array) × 512 bytes in the chunk's memory. A chain is a list of links ending in null.
struct KcBlockLink {
  KcChunk* Chunk;
  KcBlockLink* Next;
};

// A processor's free blocks (one array of records, tag "kdLF").
struct KcFreeList {
  KcLockRecord Lock;
  KcBlockLink* Head;
  KcBlockLink* Tail;
  volatile LONG FreeCount;
  ULONG Taken;  // blocks ever taken from this list
};

// Tag "kdKC"; the link array is a locked buffer (tag "kdLB").
struct KcChunk {
  ULONG Processor;  // whose list receives its blocks
  volatile LONG State;  // changes under the processor's list lock
  PMDL Memory;
  KcBlockLink* Links;
  PMDL LinksMdl;
  // A retiring chunk's free blocks, under CollectedLock.
  ULONG CollectedCount;
  KcBlockLink* CollectedHead;
  KcBlockLink* CollectedTail;
  KcLockRecord CollectedLock;
  ULONG BlockCount;
  KcChunk* Next;
};

// Tag "kdBB".
struct KcChunkPool {
  KcFastMap* FastMap;
  ULONG ProcessorCount;
  ULONG NextProcessor;  // round robin, for new chunks
  KcFreeList* Lists;
  volatile LONG TotalBlocks;
  volatile LONG FreeBlocks;
  volatile LONG ChunkCount;
  volatile LONG RetiringCount;
  KcChunk* Chunks;  // newest first; changes under Mutex
  KMUTEX Mutex;
  KcWorker* ResizeWorker;
  ULONG ReserveMB;
  ULONG BlockSize;
  ULONG BlocksPerChunk;
  ULONG ChunkMB;
  ULONG MaxChunks;
  ULONG MinFreeBlocks;
  ULONG MaxFreeBlocks;
  volatile LONG BlocksHandedOut;
  volatile LONG BlocksReturned;
  ULONG ChunksAdded;
  ULONG ChunksRetired;
  ULONG ChunksReactivated;
  ULONG ChunksFreed;
};

KcChunkPool* KcCreateChunkPool(ULONG chunk_count, ULONG blocks_per_chunk, ULONG min_free_chunks,
                               ULONG max_free_chunks, KcFastMap* fast_map);
// Accepts null.
void KcFreeChunkPool(KcChunkPool* pool);
// The stop sequence's first step: the worker sleeps until it is stopped, unwoken.
void KcDisableChunkPoolResize(KcChunkPool* pool);

// A chain of exactly `count` links, all from one processor's list, or null.
KcBlockLink* KcTakeBlocks(KcChunkPool* pool, ULONG count);
// White-box tests only (the .sys never sets it): while above zero, each take fails and
// counts it down, as when no block is free.
extern volatile LONG KcFailingBlockTakes;
// Gives a chain back (null is empty): the number of links returned.
ULONG KcReturnBlocks(KcChunkPool* pool, KcBlockLink* chain);
// Inside a mapping section: one address per link of *chain (at most 8), the count. A
// chain touching a retiring chunk is first copied to fresh blocks, which replace it in
// *chain (the old blocks are used as they are when none can be had).
ULONG KcMapBlocks(KcChunkPool* pool, KcBlockLink** chain, PUCHAR* addresses);
// The links of *chain (*last the last one), or 0 after giving back a chain that touches
// a retiring chunk (*chain is then null).
ULONG KcCheckBlockChain(KcChunkPool* pool, KcBlockLink** chain, KcBlockLink** last);

// The resize worker's pass and the chunk changes it makes (the stop sequence aside, it
// is the only caller).
void KcResizePass(PVOID pool);
BOOLEAN KcAddChunk(KcChunkPool* pool);
BOOLEAN KcRetireChunk(KcChunkPool* pool);
void KcFreeDrainedChunks(KcChunkPool* pool);

// The link's index in its chunk.
inline ULONG KcBlockIndex(const KcBlockLink* link) { return static_cast<ULONG>(link - link->Chunk->Links); }
