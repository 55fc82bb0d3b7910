// KeldPageCache: the block cache proper. A page of a registered disk (its slot and its
// 4096-aligned byte offset) lives in one entry of an eight-way bin of a resident hash
// table, its content stored through the codec in chunk-pool blocks.
//
// Every access to an entry happens under its bin's lock at DISPATCH_LEVEL; the counters
// shared by bins under different locks (pages with content, dirty pages, entries by
// state) and the dirty-bin mask change atomically. A bin's mask bit is set exactly while
// the bin holds a dirty page.
#pragma once

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/spin_lock_mode.h"
#include "platform/ksim/kernel.h"

constexpr UCHAR PageFree = 1;
constexpr UCHAR PageClean = 2;
constexpr UCHAR PageDirty = 3;
constexpr UCHAR PageBusy = 4;
constexpr ULONG KC_PAGES_PER_BIN = 8;
constexpr ULONG KC_NO_OFFSET = 0xFFFFFFFF;
constexpr ULONG KC_OPERATION_READ = 3;
constexpr ULONG KC_OPERATION_WRITE = 4;

struct KeldCachePage {
  ULONG OffsetLow;  // both words all ones: no page
  ULONG OffsetHigh;
  LIST_ENTRY Waiters;
  ULONG64 FileContext;  // the FsContext of the file that brought the page in, or 0
  USHORT Disk;          // the slot in the disk table
  UCHAR State;
  UCHAR Usage;  // 0 to 4
  UCHAR Codec;  // KC_CODEC_*
  UCHAR FailedWrites;  // write-backs of the content that failed
  ULONG Bin;    // its bin's number, fixed
  KcBlockLink* Blocks;
};

struct KeldCacheBin {
  KeldCachePage Pages[KC_PAGES_PER_BIN];
};

// The saved IRQL and the lock word, one record per 64-byte line.
struct KeldBinLock {
  KcLockRecord Record;
  UCHAR Line[64 - sizeof(KcLockRecord)];
};
static_assert(sizeof(KeldBinLock) == 64);

// Tag "kdAC"; the table "kdTH" (paged, locked resident), the locks "kdLC", the mask "mbBC".
struct KeldPageCache {
  KeldBinLock* CLocks;
  KeldCacheBin* HashTable;
  ULONG TableSize;
  ULONG AgingCursor;
  PMDL TableLock;
  volatile LONG InFlightCacheWrites;
  BOOLEAN CachingEnabled;
  BOOLEAN FilterReleased;
  volatile LONG OutstandingRequests;
  // Write pieces sent past the cache (counted under the bin lock that decided them): a
  // read that may have raced one inserts nothing.
  volatile LONG PassWritesIssued;
  volatile LONG PassWritesInFlight;
  ULONG MaskWords;
  volatile LONG* CBinBitMask;
  ULONG FlushCursor;
  ULONG AverageDirtyPages;
  ULONG AverageInFlightWrites;
  ULONG FlushInterval;
  volatile LONG FlushPasses;
  ULONG FlushQuota;
  ULONG FlushRate;
};

// Sizes the cache from the settings (shrinking it in quarter steps while the table is
// refused) and writes the geometry there; null after the allocation-failure event.
KeldPageCache* KcCreateCache();
// Accepts null.
void KcFreeCache(KeldPageCache* cache);
ULONG KcBinOf(ULONG offset_low);
void KcLockBin(KeldPageCache* cache, ULONG bin);
void KcUnlockBin(KeldPageCache* cache, ULONG bin);
// The lock record of the bin, for KcAcquireSpinLockChecked.
KcLockRecord* KcBinLockRecord(KeldPageCache* cache, ULONG bin);
// Under the bin's lock: the entry holding the page, or null.
KeldCachePage* KcLookupPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk);
// Under the bin's lock: an entry prepared for the page (still PageFree until the caller
// sets its state), or null when every entry is dirty, busy or kept.
KeldCachePage* KcClaimPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk, PIRP request);
void KcSetPageState(KeldPageCache* cache, KeldCachePage* page, UCHAR target);
// Under the bin's lock: 0, KELD_STATUS_TO_DISK or STATUS_NO_MEMORY.
NTSTATUS KcStorePage(KeldPageCache* cache, ULONG operation, const UCHAR* page_data, KeldCachePage* page,
                     ULONG policy);
void KcBumpUsage(KeldCachePage* page);
