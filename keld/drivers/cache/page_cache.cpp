/*
 * Builds the hash table, its bin locks and the dirty-bin mask from the global settings, then keeps
 * each entry's state, content and counters in step. KcCreateCache has to run first, because
 * KcBinOf and KcBinLockRecord divide by geometry it writes to KcSettings. Under the bin's lock, a
 * page missed by KcLookupPage gets an entry and its key from KcClaimPage, and KcStorePage then
 * puts its content in chunk-pool blocks and picks the state. Once the table is filled, state
 * changes go through KcSetPageState, which updates the counters and the mask with them.
 */
#include "keld/drivers/cache/page_cache.h"

#include <algorithm>
#include <cstring>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"

namespace {

constexpr ULONG kCacheTag = KeldPoolTag("kdAC");
constexpr ULONG kTableTag = KeldPoolTag("kdTH");
constexpr ULONG kLocksTag = KeldPoolTag("kdLC");
constexpr ULONG kMaskTag = KeldPoolTag("mbBC");
constexpr ULONG kPageMask = ~ULONG{4095};
constexpr UCHAR kMaxUsage = 4;
constexpr ULONG kFlushInterval = 200;
constexpr ULONG kFlushRate = 1024;

// Also undoes a half-built cache: parts not yet allocated are still null and are skipped. The
// cache block goes last because it holds the other pointers.
void FreeParts(KeldPageCache* cache) {
  if (cache->CBinBitMask) ExFreePoolWithTag(const_cast<LONG*>(cache->CBinBitMask), kMaskTag);
  if (cache->CLocks) ExFreePoolWithTag(cache->CLocks, kLocksTag);
  if (cache->TableLock) KcFreeLockedBuffer(cache->TableLock);
  ExFreePoolWithTag(cache, kCacheTag);
}

// The table for the cache size in the settings, locked resident; on a refusal the size
// shrinks by a quarter, down to a tenth of the size at entry. The bins, or 0.
ULONG AllocateTable(KeldPageCache* cache) {
  const ULONG entry_pages = KcSettings.MaxCachePages;
  ULONG pages = entry_pages;
  for (;;) {
    // Two bins at least, so a cache of no pages (one-chunk cache of 0 MB) still has locks.
    const ULONG bins = std::max<ULONG>(2, pages / 8 * KcSettings.EstimatedCompressionRatio);
    KcSettings.ChunkCount = std::max<ULONG>(1, static_cast<ULONG>(ULONG64{pages} * 8 / KcSettings.BlocksPerChunk));
    const ULONG64 bytes = ULONG64{bins} * sizeof(KeldCacheBin);
    // TableSize is a ULONG, so a table of 4 GiB or more counts as a refusal and takes the same
    // shrinking step.
    if (bytes <= 0xFFFFFFFF) {
      cache->HashTable = static_cast<KeldCacheBin*>(KcAllocateLockedBuffer(bytes, kTableTag, &cache->TableLock));
      if (cache->HashTable) {
        cache->TableSize = static_cast<ULONG>(bytes);
        return bins;
      }
    }
    // From 4096 pages the next sizes are 3072, 2304, 1728, 1296, 972, 729 and 546; 408 is turned
    // down because 4080 is below 4096. The equality test ends the loop for 0 pages, where the
    // first test cannot.
    const ULONG smaller = pages / 4 * 3;
    if (ULONG64{smaller} * 10 < entry_pages || smaller == pages) {
      KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "cache->HashTable", static_cast<ULONG>(bytes));
      return 0;
    }
    pages = smaller;
    KcSettings.MaxCachePages = pages;
  }
}

// Interlocked because the 32 bins of one mask word fall under different locks. Bin 846 is bit 14
// of word 26.
void SetMaskBit(KeldPageCache* cache, ULONG bin) {
  InterlockedOr(&cache->CBinBitMask[bin / 32], static_cast<LONG>(1u << (bin % 32)));
}

void ClearMaskBit(KeldPageCache* cache, ULONG bin) {
  InterlockedAnd(&cache->CBinBitMask[bin / 32], static_cast<LONG>(~(1u << (bin % 32))));
}

KeldCachePage* FirstIn(KeldCacheBin& bin, UCHAR state, UCHAR minimum_usage = 0) {
  for (KeldCachePage& page : bin.Pages) {
    if (page.State == state && page.Usage >= minimum_usage) return &page;
  }
  return nullptr;
}

// The FsContext of the request's file, or of its master's for an associated request.
ULONG64 FileContextOf(PIRP request) {
  if (!request) return 0;
  PFILE_OBJECT file = request->Tail.Overlay.OriginalFileObject;
  if (!file && (request->Flags & IRP_ASSOCIATED_IRP) && request->AssociatedIrp.MasterIrp) {
    file = request->AssociatedIrp.MasterIrp->Tail.Overlay.OriginalFileObject;
  }
  return file ? reinterpret_cast<ULONG64>(file->FsContext) : 0;
}

}  // namespace

KeldPageCache* KcCreateCache() {
  auto* cache = static_cast<KeldPageCache*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KeldPageCache), kCacheTag));
  if (!cache) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "cache", sizeof(KeldPageCache));
    return nullptr;
  }
  *cache = KeldPageCache{};
  const ULONG bins = AllocateTable(cache);
  if (bins == 0) {
    FreeParts(cache);
    return nullptr;
  }
  std::memset(cache->HashTable, 0, cache->TableSize);
  const ULONG lock_count = bins / 2;
  KcSettings.HashTableEntries = bins;
  KcSettings.HashEntriesPerPass = bins / 32;
  KcSettings.LockCount = lock_count;
  // Rounded up so that the last bin's lock index stays below the lock count: 5 bins and 2 locks
  // give 3 bins per lock, and bin 4 uses lock 1.
  KcSettings.HashEntriesPerLock = (lock_count + bins - 1) / lock_count;
  KcSettings.HashReport = bins / 48 + 1536;

  const ULONG lock_bytes = lock_count * sizeof(KeldBinLock);
  cache->CLocks = static_cast<KeldBinLock*>(ExAllocatePoolWithTag(NonPagedPool, lock_bytes, kLocksTag));
  if (!cache->CLocks) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "CLocks", lock_bytes);
    FreeParts(cache);
    return nullptr;
  }
  std::memset(cache->CLocks, 0, lock_bytes);
  cache->MaskWords = (bins + 32) / 32;
  const ULONG mask_bytes = cache->MaskWords * sizeof(LONG);
  cache->CBinBitMask = static_cast<LONG*>(ExAllocatePoolWithTag(NonPagedPool, mask_bytes, kMaskTag));
  if (!cache->CBinBitMask) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "CBinBitMask", mask_bytes);
    FreeParts(cache);
    return nullptr;
  }
  std::memset(const_cast<LONG*>(cache->CBinBitMask), 0, mask_bytes);

  for (ULONG b = 0; b < bins; ++b) {
    for (KeldCachePage& page : cache->HashTable[b].Pages) {
      page.OffsetLow = page.OffsetHigh = KC_NO_OFFSET;
      InitializeListHead(&page.Waiters);
      page.State = PageFree;
      page.Bin = b;
    }
  }
  // Adds to the counter instead of setting it, so building a second cache needs the counter
  // cleared first.
  KcCount(KcStatistics.EntriesByState[PageFree], static_cast<LONG>(bins * KC_PAGES_PER_BIN));
  cache->FlushInterval = kFlushInterval;
  cache->FlushRate = kFlushRate;
  cache->FilterReleased = TRUE;
  return cache;
}

void KcFreeCache(KeldPageCache* cache) {
  if (cache) FreeParts(cache);
}

// With 1024 bins, offset 0x12345000 is page 74565; adding 74565 >> 13 = 9 gives 74574, whose
// remainder is 846. The high word takes no part, so pages exactly 4 GiB apart share a bin.
ULONG KcBinOf(ULONG offset_low) {
  const ULONG p = offset_low >> 12;
  return (p + (p >> 13) + (p >> 17) + (p >> 23)) % KcSettings.HashTableEntries;
}

// Neighbouring bins share a record: at two bins per lock, bins 6 and 7 both use record 3. Locking
// a second bin while holding the first can therefore deadlock.
KcLockRecord* KcBinLockRecord(KeldPageCache* cache, ULONG bin) {
  return &cache->CLocks[bin / KcSettings.HashEntriesPerLock].Record;
}

void KcLockBin(KeldPageCache* cache, ULONG bin) {
  KcLockRecord* record = KcBinLockRecord(cache, bin);
  // The old IRQL is stored only after the lock is won, so a waiting processor cannot overwrite the
  // value the holder will restore.
  record->OldIrql = KfAcquireSpinLock(&record->Lock);
}

void KcUnlockBin(KeldPageCache* cache, ULONG bin) {
  KcLockRecord* record = KcBinLockRecord(cache, bin);
  KfReleaseSpinLock(&record->Lock, record->OldIrql);
}

// Offsets are compared exactly, so offset_low must be page-aligned. The state test hides an entry
// that was claimed, and so carries a key, but is still PageFree.
KeldCachePage* KcLookupPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk) {
  for (KeldCachePage& page : cache->HashTable[KcBinOf(offset_low)].Pages) {
    if (page.OffsetLow == offset_low && page.OffsetHigh == offset_high && page.State != PageFree &&
        page.Disk == disk) {
      return &page;
    }
  }
  return nullptr;
}

// A Free entry is the first choice while the pool has more than two chunks of free blocks.
// Otherwise the resize worker is signalled and a Clean page is evicted, so its blocks can serve
// the new content. The entry returned is still PageFree: a second claim in the bin before its
// state changes may return it again.
KeldCachePage* KcClaimPage(KeldPageCache* cache, ULONG offset_low, ULONG offset_high, USHORT disk, PIRP request) {
  KeldCacheBin& bin = cache->HashTable[KcBinOf(offset_low)];
  KcChunkPool* pool = KcDriver.ChunkPool;
  const LONG low_water = static_cast<LONG>(2 * pool->BlocksPerChunk);
  KeldCachePage* page = nullptr;
  if (KcRead(pool->FreeBlocks) > low_water) page = FirstIn(bin, PageFree);
  if (page) {
    KcCount(KcStatistics.ClaimsOfFreeEntry);
  } else {
    KcSignalWorker(pool->ResizeWorker);
    if ((page = FirstIn(bin, PageClean, 2))) {
      // The victim is freed before the new key is written, since freeing wipes the key and the
      // usage.
      KcSetPageState(cache, page, PageFree);
      KcCount(KcStatistics.ClaimsEvictingUsed);
    } else if ((page = FirstIn(bin, PageClean))) {
      KcSetPageState(cache, page, PageFree);
      KcCount(KcStatistics.ClaimsEvictingOther);
    } else if (KcRead(KcStatistics.ClaimsWithoutEntry) > KcRead(KcStatistics.ClaimsOfFreeEntry) / 8 &&
               (page = FirstIn(bin, PageFree))) {
      // Reached with a low pool once failed claims exceed an eighth of those that took a free
      // entry: after 80 of these, the eleventh failure opens this path.
      KcCount(KcStatistics.ClaimsOfFreeEntry);
    } else {
      KcCount(KcStatistics.ClaimsWithoutEntry);
      return nullptr;
    }
  }
  InitializeListHead(&page->Waiters);
  page->Disk = disk;
  page->OffsetLow = offset_low & kPageMask;
  page->OffsetHigh = offset_high;
  page->FileContext = FileContextOf(request);
  KcBumpUsage(page);
  return page;
}

void KcSetPageState(KeldPageCache* cache, KeldCachePage* page, UCHAR target) {
  const UCHAR current = page->State;
  if (target < PageFree || target > PageBusy) return;
  // PageFree on a Free entry is let through, because it wipes the key and usage of an abandoned
  // claim; the state counters then cancel out. A Clean page asked to become Busy stays Clean.
  if (target != PageFree && (target == current || (target == PageBusy && current == PageClean))) return;
  const bool had_content = current != PageFree;
  if (target == PageFree) {
    KcReleaseBlocks(KcDriver.ChunkPool, &page->Blocks);
    page->Codec = KC_CODEC_NONE;
    page->FailedWrites = 0;
    page->Usage = 0;
    page->OffsetLow = page->OffsetHigh = KC_NO_OFFSET;
    if (had_content) KcCount(KcStatistics.PagesWithContent, -1);
    if (current == PageDirty) KcCount(KcStatistics.DirtyPages, -1);
  } else if (target == PageDirty) {
    if (!had_content) KcCount(KcStatistics.PagesWithContent);
    KcCount(KcStatistics.DirtyPages);
    SetMaskBit(cache, page->Bin);
  } else {
    if (!had_content) KcCount(KcStatistics.PagesWithContent);
    if (current == PageDirty) KcCount(KcStatistics.DirtyPages, -1);
  }
  page->State = target;
  // Runs after the new state is stored; before that, the scan would find this very page still
  // Dirty and the bit would stay set.
  if (current == PageDirty && target != PageDirty && !FirstIn(cache->HashTable[page->Bin], PageDirty)) {
    ClearMaskBit(cache, page->Bin);
  }
  KcCount(KcStatistics.EntriesByState[target]);
  KcCount(KcStatistics.EntriesByState[current], -1);
}

// A refusal by the policy or the pool frees the entry, key included, so a caller that still needs
// the page must restore the key, as KcKeepImage does. KELD_STATUS_TO_DISK means the data still has
// to be written to the disk.
NTSTATUS KcStorePage(KeldPageCache* cache, ULONG operation, const UCHAR* page_data, KeldCachePage* page,
                     ULONG policy) {
  if (policy & KELD_POLICY_NOT_CACHED) {
    KcSetPageState(cache, page, PageFree);
    return KELD_STATUS_TO_DISK;
  }
  if (!NT_SUCCESS(KcStoreBlocks(KcDriver.Codec, KcDriver.ChunkPool, page_data, policy, &page->Blocks, &page->Codec))) {
    KcSetPageState(cache, page, PageFree);
    return STATUS_NO_MEMORY;
  }
  const bool write = operation == KC_OPERATION_WRITE;
  KcSetPageState(cache, page, write && (policy & KELD_POLICY_WRITE_BACK) ? PageDirty : PageClean);
  KcBumpUsage(page);
  return write && (policy & KELD_POLICY_WRITE_THROUGH) ? KELD_STATUS_TO_DISK : STATUS_SUCCESS;
}

// Usage runs 0, 2, 3, 4 and stays at 4: a claim gives 2 and the first store 3.
void KcBumpUsage(KeldCachePage* page) {
  page->Usage = std::min<UCHAR>(kMaxUsage, static_cast<UCHAR>(std::max<UCHAR>(page->Usage, 1) + 1));
}
