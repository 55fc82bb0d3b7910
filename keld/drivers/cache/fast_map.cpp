/*
 * Supplies the physical memory behind cache chunks and maps single pages of it through
 * per-processor windows. Chunks come from a reservation above 4 GB, made at the first request, and
 * otherwise from the low range; the resource guards the reservation's list and slots. Access to a
 * page goes through KcBeginMapping, KcMapChunkPage and KcEndMapping, in that order and on one
 * processor, because the window set and the one-page cache belong to that processor and have no
 * lock. The file also allocates paged buffers that are locked in memory.
 */
#include "keld/drivers/cache/fast_map.h"

#include <cstdio>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/memory_samples.h"

namespace {

constexpr ULONG kFastMapTag = KeldPoolTag("kdAP");
constexpr ULONG kProcessorsTag = KeldPoolTag("kdCM");
constexpr ULONG kWindowSetTag = KeldPoolTag("kdMF");
constexpr ULONG kBackingTag = KeldPoolTag("kdAM");
constexpr ULONG kBackingBytes = KC_WINDOWS_PER_PROCESSOR * PAGE_SIZE;
constexpr ULONG64 k4GB = 0x100000000ull;
constexpr ULONG64 kLowStart = 0x1000000;  // 16 MB
constexpr ULONG64 kDefaultLowLength = 0xFEFFFFFF;
constexpr PFN_NUMBER kFirstHighFrame = 0x100000;

// The critical region holds off normal kernel APCs, so the owner cannot be suspended while it
// holds the resource. The resource may be waited for only below DISPATCH_LEVEL, so chunks must not
// be allocated inside a mapping section, and reserved ones must not be freed there.
void LockReservation(KcFastMap* map) {
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&map->Resource, TRUE);
}

void UnlockReservation(KcFastMap* map) {
  ExReleaseResourceLite(&map->Resource);
  KeLeaveCriticalRegion();
}

// MmFreePagesFromMdl releases the pages but not the MDL, which needs its own free.
void FreePages(PMDL mdl) {
  MmFreePagesFromMdl(mdl);
  ExFreePool(mdl);
}

PHYSICAL_ADDRESS Address(ULONG64 value) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = static_cast<LONGLONG>(value);
  return address;
}

// Exactly `size` bytes of pages within [base, base + length - 1], or null.
PMDL AllocatePages(ULONG64 base, ULONG64 length, ULONG size) {
  PMDL mdl = MmAllocatePagesForMdl(Address(base), Address(base + length - 1), Address(0), size);
  // MmAllocatePagesForMdl may succeed with fewer pages than asked for; such a partial result is
  // given back and counts as a failure.
  if (mdl && MmGetMdlByteCount(mdl) < size) {
    FreePages(mdl);
    return nullptr;
  }
  return mdl;
}

// Also takes a set whose creation stopped halfway: slots without a window are skipped, but Backing
// must exist.
void KcFreeWindowSet(KcWindowSet* set) {
  for (ULONG i = set->SlotCount; i-- > 0;) {
    if (set->Slots[i].Window) KsimWindowDestroy(set->Slots[i].Window);
  }
  ExFreePoolWithTag(set->Backing, kBackingTag);
  ExFreePoolWithTag(set, kWindowSetTag);
}

KcWindowSet* KcCreateWindowSet(ULONG processor) {
  auto* set = static_cast<KcWindowSet*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcWindowSet), kWindowSetTag));
  if (!set) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "fastmap", sizeof(KcWindowSet));
    return nullptr;
  }
  *set = KcWindowSet{};
  set->SlotCount = KC_WINDOWS_PER_PROCESSOR;
  set->Backing = ExAllocatePoolWithTag(NonPagedPool, kBackingBytes, kBackingTag);
  if (!set->Backing) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "FMap", kBackingBytes);
    ExFreePoolWithTag(set, kWindowSetTag);
    return nullptr;
  }
  for (ULONG i = 0; i < set->SlotCount; ++i) {
    set->Slots[i].Window = KsimWindowCreate(processor);
    if (!set->Slots[i].Window) {
      KcFreeWindowSet(set);
      KcLogEventText(KELD_EVENT_SYSTEM_ERROR, 0, "FastMap initialization failed");
      return nullptr;
    }
  }
  return set;
}

// Chooses the low and high ranges among the machine's.
void ChooseRanges(KcFastMap* map) {
  // Widened before multiplying, so 4 GB or more of pages does not overflow 32 bits.
  const ULONG64 installed_bytes = ULONG64{map->InstalledPages} * PAGE_SIZE;
  ULONG64 low_base = 0, low_length = 0;
  // The array ends at the entry with zero bytes. The longest range from 4 GB up becomes the high
  // one, and only if more than 4 GB is installed. Below 4 GB the longest range starting at 16 MB
  // or later is the candidate.
  for (PPHYSICAL_MEMORY_RANGE range = map->Ranges; range && range->NumberOfBytes.QuadPart != 0; ++range) {
    const ULONG64 base = static_cast<ULONG64>(range->BaseAddress.QuadPart);
    const ULONG64 length = static_cast<ULONG64>(range->NumberOfBytes.QuadPart);
    if (base >= k4GB) {
      if (installed_bytes > k4GB && length > map->HighLength) {
        map->HighBase = base;
        map->HighLength = length;
      }
    } else if (base >= kLowStart && length > low_length) {
      low_base = base;
      low_length = length;
    }
  }
  // The candidate stands only if it starts at exactly 16 MB. Otherwise the default applies, and
  // AllocatePages then searches 0x1000000 to 0xFFFFFFFE. A candidate starting at 0x2000000, for
  // example, is replaced however long it is.
  if (low_base != kLowStart) {
    low_base = kLowStart;
    low_length = kDefaultLowLength;
  }
  map->LowBase = low_base;
  map->LowLength = low_length;
}

// Once, at the first chunk request; the caller holds the resource.
void KcReserveHighMemory(KcFastMap* map) {
  // Set before the early returns, so a machine without high memory is not tried again at each
  // request.
  map->ReservationDone = TRUE;
  if (map->HighLength == 0) return;
  const ULONG chunk = KcSettings.BlocksPerChunk * 512;
  if (chunk == 0) return;
  ULONG64 reserved = 0;
  while (map->ReservedCount < KC_RESERVATION_SLOTS) {
    // Fills slots until they run out, an allocation fails, the range cannot hold another chunk or
    // the limit is reached. With BlocksPerChunk 512 a chunk is 256 KB, so MaxPAEMemMB 1 stops
    // after four chunks.
    PMDL mdl = AllocatePages(map->HighBase, map->HighLength, chunk);
    if (!mdl) break;
    KcReservedChunk& slot = map->Reservation[map->ReservedCount++];
    slot.Mdl = mdl;
    slot.Size = chunk;
    slot.InUse = FALSE;
    InsertTailList(&map->FreeReserved, &slot.FreeLink);
    KcTally(KcStatistics.HighMemoryBytes, chunk);
    reserved += chunk;
    // The limit is tested after each chunk, so MaxPAEMemMB 0 still reserves one.
    if (map->HighLength - reserved < chunk) break;
    if (reserved / 1048576 >= KcSettings.MaxPAEMemMB) break;
  }
}

// Frees slots that are in use as well, so every reserved chunk must be out of use before this
// runs.
void KcReleaseHighMemory(KcFastMap* map) {
  for (ULONG i = 0; i < map->ReservedCount; ++i) {
    KcReservedChunk& slot = map->Reservation[i];
    KcUntally(KcStatistics.HighMemoryBytes, slot.Size);
    FreePages(slot.Mdl);
    slot = KcReservedChunk{};
  }
  map->ReservedCount = 0;
  InitializeListHead(&map->FreeReserved);
  map->ReservationDone = FALSE;
}

// The answer holds only while the thread cannot change processors, which is why its callers run at
// DISPATCH_LEVEL.
KcProcessorRecord* CurrentProcessor(KcFastMap* map) {
  const ULONG processor = KeGetCurrentProcessorNumber();
  return processor < map->ProcessorCount ? &map->Processors[processor] : nullptr;
}

}  // namespace

KcFastMap* KcCreateFastMap() {
  auto* map = static_cast<KcFastMap*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcFastMap), kFastMapTag));
  if (!map) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "phys", sizeof(KcFastMap));
    return nullptr;
  }
  *map = KcFastMap{};
  map->ProcessorCount = static_cast<ULONG>(KeNumberProcessors);
  const ULONG records = map->ProcessorCount * sizeof(KcProcessorRecord);
  map->Processors = static_cast<KcProcessorRecord*>(ExAllocatePoolWithTag(NonPagedPool, records, kProcessorsTag));
  if (!map->Processors) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "PPC", records);
    ExFreePoolWithTag(map, kFastMapTag);
    return nullptr;
  }
  for (ULONG i = 0; i < map->ProcessorCount; ++i) map->Processors[i] = KcProcessorRecord{};
  // The list head and the zeroed fields must be ready before the window loop, because a failure
  // there calls KcFreeFastMap on the unfinished map.
  InitializeListHead(&map->FreeReserved);
  map->ResourceReady = NT_SUCCESS(ExInitializeResourceLite(&map->Resource));
  KcSettings.MappingMode = KELD_MAPPING_MODE_WINDOWS;
  for (ULONG i = 0; i < map->ProcessorCount; ++i) {
    map->Processors[i].Windows = KcCreateWindowSet(i);
    if (!map->Processors[i].Windows) {
      char what[24];
      std::snprintf(what, sizeof what, "FMap[%u]", i);
      KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, what, sizeof(KcWindowSet));
      KcFreeFastMap(map);
      return nullptr;
    }
  }
  map->InstalledPages = KcInstalledPages();
  map->Ranges = MmGetPhysicalMemoryRanges();
  ChooseRanges(map);
  KcSettings.LowRangeBase = map->LowBase;
  KcSettings.LowRangeLength = map->LowLength;
  KcSettings.HighRangeBase = map->HighBase;
  KcSettings.HighRangeLength = map->HighLength;
  KcStatistics.ChunkPagesHeld = 0;
  return map;
}

void KcFreeFastMap(KcFastMap* map) {
  KcReleaseHighMemory(map);
  if (map->ResourceReady) ExDeleteResourceLite(&map->Resource);
  if (map->Ranges) ExFreePool(map->Ranges);
  for (ULONG i = 0; i < map->ProcessorCount; ++i) {
    if (map->Processors[i].Windows) KcFreeWindowSet(map->Processors[i].Windows);
  }
  ExFreePoolWithTag(map->Processors, kProcessorsTag);
  ExFreePoolWithTag(map, kFastMapTag);
}

// Takes the reservation first and the low range once no reserved chunk is free. A reserved chunk
// goes out whole, at the BlocksPerChunk * 512 bytes it was reserved with; size shapes only a low
// allocation. Returns null when both sources fail.
PMDL KcAllocateChunkMemory(KcFastMap* map, ULONG size) {
  PMDL chunk = nullptr;
  LockReservation(map);
  if (!map->ReservationDone) KcReserveHighMemory(map);
  if (!IsListEmpty(&map->FreeReserved)) {
    KcReservedChunk* slot = CONTAINING_RECORD(RemoveHeadList(&map->FreeReserved), KcReservedChunk, FreeLink);
    slot->InUse = TRUE;
    chunk = slot->Mdl;
  }
  UnlockReservation(map);
  if (!chunk) {
    chunk = AllocatePages(map->LowBase, map->LowLength, size);
    if (!chunk) return nullptr;
    KcTally(KcStatistics.LowChunkBytes, size);
  }
  KcTally(KcStatistics.ChunkPagesHeld, size / PAGE_SIZE);
  return chunk;
}

void KcFreeChunkMemory(KcFastMap* map, PMDL chunk) {
  // Read first, since freeing a low chunk also frees its MDL.
  const ULONG size = MmGetMdlByteCount(chunk);
  // The first frame tells where a chunk came from: frame 0x100000 of 4 KB pages starts at 4 GB,
  // and the low range lies wholly below that.
  if (MmGetMdlPfnArray(chunk)[0] < kFirstHighFrame) {
    FreePages(chunk);
    KcUntally(KcStatistics.LowChunkBytes, size);
  } else {
    // Reserved memory stays reserved until the fast map goes.
    LockReservation(map);
    for (ULONG i = 0; i < map->ReservedCount; ++i) {
      KcReservedChunk& slot = map->Reservation[i];
      // The InUse test keeps a slot from entering the free list twice.
      if (slot.Mdl == chunk && slot.InUse) {
        slot.InUse = FALSE;
        InsertTailList(&map->FreeReserved, &slot.FreeLink);
        break;
      }
    }
    UnlockReservation(map);
  }
  KcUntally(KcStatistics.ChunkPagesHeld, size / PAGE_SIZE);
}

// The thread stays at DISPATCH_LEVEL until KcEndMapping, so the code between must not wait or
// touch pageable memory. Sections do not nest, as a second begin would overwrite SavedIrql.
void KcBeginMapping(KcFastMap* map) {
  // The processor is read once at DISPATCH_LEVEL, so the section stays on it.
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  KcProcessorRecord* processor = CurrentProcessor(map);
  processor->Windows->SavedIrql = old_irql;
  processor->CachedAddress = nullptr;
  processor->CachedMdl = nullptr;
  processor->CachedPage = 0;
}

// Offset 5000 is page 1, byte 904. The pointer is good up to the end of that page and until
// KcEndMapping. Only the latest page is remembered, so alternating between two pages uses up a
// slot each time. Null means that no slot is left or the remap failed, and the section must still
// be ended.
PVOID KcMapChunkPage(KcFastMap* map, PMDL chunk, ULONG offset) {
  KcProcessorRecord* processor = CurrentProcessor(map);
  const ULONG page = offset / PAGE_SIZE;
  const ULONG within = offset % PAGE_SIZE;
  if (processor->CachedMdl == chunk && processor->CachedPage == page && processor->CachedAddress) {
    InterlockedIncrement(&map->CacheHits);
    return static_cast<char*>(processor->CachedAddress) + within;
  }
  KcWindowSet* set = processor->Windows;
  // Past its slots a section would reuse a window an earlier address still names.
  if (set->NextSlot >= set->SlotCount) return nullptr;
  PVOID address = KsimWindowRemap(set->Slots[set->NextSlot++].Window, MmGetMdlPfnArray(chunk)[page]);
  if (!address) return nullptr;
  processor->CachedAddress = address;
  processor->CachedMdl = chunk;
  processor->CachedPage = page;
  return static_cast<char*>(address) + within;
}

void KcEndMapping(KcFastMap* map) {
  KcProcessorRecord* processor = CurrentProcessor(map);
  KcWindowSet* set = processor->Windows;
  // Copied out while the set still belongs to this thread; after the lowering, another section may
  // overwrite it.
  const KIRQL old_irql = set->SavedIrql;
  // Reset before lowering: below DISPATCH the thread may move to another processor.
  set->NextSlot = 0;
  processor->Scratch[0] = 0;
  processor->Scratch[1] = 0;
  processor->CachedAddress = nullptr;
  processor->CachedMdl = nullptr;
  KeLowerIrql(old_irql);
}

// On success *mdl describes the locked pages and KcFreeLockedBuffer needs nothing else. On failure
// everything is undone, and both the result and *mdl are null.
PVOID KcAllocateLockedBuffer(SIZE_T size, ULONG tag, PMDL* mdl) {
  *mdl = nullptr;
  PVOID buffer = ExAllocatePoolWithTag(PagedPool, size, tag);
  if (!buffer) return nullptr;
  // One call serves the large-buffer form too.
  PMDL described = IoAllocateMdl(buffer, static_cast<ULONG>(size), FALSE, FALSE, nullptr);
  if (!described) {
    ExFreePoolWithTag(buffer, tag);
    return nullptr;
  }
  // MmProbeAndLockPages reports failure by raising, not by a return value, so the MDL and the
  // buffer are released in the handler.
  try {
    MmProbeAndLockPages(described, KernelMode, IoModifyAccess);
  } catch (const ksim::RaisedStatus&) {
    IoFreeMdl(described);
    ExFreePoolWithTag(buffer, tag);
    return nullptr;
  }
  *mdl = described;
  return buffer;
}

void KcFreeLockedBuffer(PMDL mdl) {
  // The MDL is the only record of the buffer's address, so it is read before the MDL is freed. The
  // pages are unlocked before their pool goes back.
  PVOID buffer = MmGetMdlVirtualAddress(mdl);
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
  ExFreePool(buffer);
}
