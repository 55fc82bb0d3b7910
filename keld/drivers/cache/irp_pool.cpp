/*
 * Keeps a stock of ready-made request entries for the cache's own disk transfers and makes extra
 * ones when the stock can't serve. A take works out from the block key how many stack locations
 * the disk's lower device needs, then unlinks a pooled entry under the spin lock or builds a
 * larger one. Giving back relinks a pooled entry and frees an extra one. The pooled count fixed at
 * creation tells teardown how many entries must come home before the pool itself can go.
 */
#include "keld/drivers/cache/irp_pool.h"

#include <atomic>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"

namespace {

constexpr ULONG kPoolTag = KeldPoolTag("kdCI");
constexpr ULONG kPooledEntryTag = KeldPoolTag("kdRI");
constexpr ULONG kExtraEntryTag = KeldPoolTag("kdR ");
constexpr ULONG kPooledBufferTag = KeldPoolTag("kdBI");
constexpr ULONG kExtraBufferTag = KeldPoolTag("kdB ");
constexpr LONGLONG kFreeWait = 100 * 10000;  // 100 ms in units of 100 ns

// Frees what an entry holds; any part may be missing.
void FreeEntry(KeldIoRequest* entry, ULONG entry_tag, ULONG buffer_tag) {
  if (entry->Mdl) IoFreeMdl(entry->Mdl);
  if (entry->Irp) IoFreeIrp(entry->Irp);
  if (entry->Buffer) ExFreePoolWithTag(entry->Buffer, buffer_tag);
  // Last, because the pointers to the other parts are read from the entry.
  ExFreePoolWithTag(entry, entry_tag);
}

// An entry of `bytes` of buffer and an IRP of `stack` locations, or null.
KeldIoRequest* MakeEntry(ULONG entry_tag, ULONG buffer_tag, ULONG bytes, CCHAR stack) {
  auto* entry = static_cast<KeldIoRequest*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KeldIoRequest), entry_tag));
  if (!entry) return nullptr;
  *entry = KeldIoRequest{};
  entry->Buffer = ExAllocatePoolWithTag(NonPagedPool, bytes, buffer_tag);
  entry->Irp = IoAllocateIrp(stack, FALSE);
  // The MDL describes the buffer, so it is attempted only once there is one; the entry was zeroed
  // above, so FreeEntry can tell which parts were made.
  if (entry->Buffer) entry->Mdl = IoAllocateMdl(entry->Buffer, bytes, FALSE, FALSE, nullptr);
  if (!entry->Buffer || !entry->Irp || !entry->Mdl) {
    FreeEntry(entry, entry_tag, buffer_tag);
    return nullptr;
  }
  MmBuildMdlForNonPagedPool(entry->Mdl);
  entry->ByteCount = bytes;
  return entry;
}

// The locations an IRP needs to reach the device below the key's disk, or 0 when no
// disk of that number is known.
CCHAR LowerStackSize(ULONG key_low, ULONG key_high) {
  ULONG disk;
  KcSplitBlockKey(ULONG64{key_high} << 32 | key_low, &disk);
  // A result of 0 still passes KcGetIrp's pooled test, so a request for an unknown disk can be
  // served; an extra entry then gets the pooled stack size.
  if (!KcDriver.DiskTable) return 0;
  KeldDiskExtension* extension = KcDriver.DiskTable[disk];
  if (!extension || !extension->LowerDevice) return 0;
  return extension->LowerDevice->StackSize;
}

void NotePooledTake() {
  const ULONG in_use = std::atomic_ref<ULONG>(KcStatistics.PooledInUse).fetch_add(1) + 1;
  // Unlocked: a concurrent peak may be missed.
  std::atomic_ref<ULONG> peak(KcStatistics.PeakPooledInUse);
  if (in_use > peak.load(std::memory_order_relaxed)) peak.store(in_use, std::memory_order_relaxed);
}

}  // namespace

// For example, key 0x0030000000001000 gives disk 3 and byte offset 0x1000.
ULONG64 KcSplitBlockKey(ULONG64 key, ULONG* disk) {
  *disk = static_cast<ULONG>(key >> 32) >> 20;
  return key & ((ULONG64{1} << 52) - 1);
}

KcIrpPool* KcCreateIrpPool() {
  auto* pool = static_cast<KcIrpPool*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcIrpPool), kPoolTag));
  if (!pool) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "irpc", sizeof(KcIrpPool));
    return nullptr;
  }
  *pool = KcIrpPool{};
  InitializeListHead(&pool->Free);
  KeInitializeSpinLock(&pool->Lock);
  for (ULONG i = 0; i < KC_POOLED_IRPS; ++i) {
    // A refused allocation only leaves the pool smaller.
    KeldIoRequest* entry = MakeEntry(kPooledEntryTag, kPooledBufferTag, PAGE_SIZE, KC_POOLED_IRP_STACK);
    if (!entry) continue;
    entry->Pooled = TRUE;
    InsertTailList(&pool->Free, &entry->Link);
    // Counts only entries really made, since KcFreeIrpPool waits for exactly this many.
    ++pool->PooledCount;
  }
  return pool;
}

void KcFreeIrpPool(KcIrpPool* pool) {
  ULONG freed = 0;
  for (;;) {
    KIRQL old_irql;
    KeAcquireSpinLock(&pool->Lock, &old_irql);
    // Entries move to a private list so that the lock is not held while they are freed.
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    while (!IsListEmpty(&pool->Free)) InsertTailList(&taken, RemoveHeadList(&pool->Free));
    KeReleaseSpinLock(&pool->Lock, old_irql);
    while (!IsListEmpty(&taken)) {
      FreeEntry(CONTAINING_RECORD(RemoveHeadList(&taken), KeldIoRequest, Link), kPooledEntryTag, kPooledBufferTag);
      ++freed;
    }
    // The total runs across rounds, so entries still out are picked up in a later round. The wait
    // needs an IRQL below DISPATCH_LEVEL.
    if (freed >= pool->PooledCount) break;
    LARGE_INTEGER wait;
    wait.QuadPart = -kFreeWait;
    KeDelayExecutionThread(KernelMode, FALSE, &wait);
  }
  ExFreePoolWithTag(pool, kPoolTag);
}

KeldIoRequest* KcGetIrp(KcIrpPool* pool, ULONG key_low, ULONG key_high, ULONG, BOOLEAN extra_allowed, ULONG pages) {
  const CCHAR lower_stack = LowerStackSize(key_low, key_high);
  KeldIoRequest* entry = nullptr;
  // A pooled IRP serves one page and a device below that needs at most its locations.
  if (pages == 1 && lower_stack <= KC_POOLED_IRP_STACK) {
    KIRQL old_irql;
    KeAcquireSpinLock(&pool->Lock, &old_irql);
    // Counted under the lock, which every take holds; the control copy reads them unlocked.
    KcTally(KcStatistics.PooledTakes);
    if (!IsListEmpty(&pool->Free)) {
      entry = CONTAINING_RECORD(RemoveHeadList(&pool->Free), KeldIoRequest, Link);
    } else {
      KcTally(KcStatistics.EmptyTakes);
    }
    KeReleaseSpinLock(&pool->Lock, old_irql);
    if (entry) NotePooledTake();
  }
  if (!entry) {
    if (!extra_allowed || pages == 0) return nullptr;
    KcCount(KcStatistics.ExtraRequests);
    // The slot is claimed before it is checked, so concurrent callers can't both take the last
    // one: with 32 alive, the next caller reaches 33, backs out and gets null.
    if (InterlockedIncrement(&pool->ExtraAlive) > static_cast<LONG>(KC_MAX_EXTRA_IRPS)) {
      InterlockedDecrement(&pool->ExtraAlive);
      return nullptr;
    }
    // One location more than the lower device needs: a StackSize of 9, too deep for a pooled IRP,
    // gives 10.
    const CCHAR stack = lower_stack > 0 ? static_cast<CCHAR>(lower_stack + 1) : KC_POOLED_IRP_STACK;
    entry = MakeEntry(kExtraEntryTag, kExtraBufferTag, pages * PAGE_SIZE, stack);
    if (!entry) {
      InterlockedDecrement(&pool->ExtraAlive);
      return nullptr;
    }
    entry->Pooled = FALSE;
  }
  // Nothing else is reset here: a pooled entry still carries the request fields of its last use,
  // so the taker must set those it relies on.
  entry->CallerWord = 0;
  return entry;
}

void KcPutIrp(KcIrpPool* pool, KeldIoRequest* entry) {
  if (!entry->Pooled) {
    FreeEntry(entry, kExtraEntryTag, kExtraBufferTag);
    // Given up only after the memory is freed, so the limit covers entries still being torn down.
    InterlockedDecrement(&pool->ExtraAlive);
    return;
  }
  // Uncounted before it is relinked; otherwise another take could count the same entry twice and
  // inflate the peak.
  KcCount(KcStatistics.PooledInUse, -1);
  entry->CallerWord = 0;
  KIRQL old_irql;
  KeAcquireSpinLock(&pool->Lock, &old_irql);
  InsertTailList(&pool->Free, &entry->Link);
  KeReleaseSpinLock(&pool->Lock, old_irql);
}
