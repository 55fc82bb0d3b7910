#include "keld/drivers/cache/flush_purge.h"

#include <atomic>
#include <cstring>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/page_io.h"
#include "keld/drivers/cache/request_path.h"

namespace {

constexpr ULONG kPage = 4096;
constexpr LONG kWalkThrottle = 512;
constexpr LONGLONG kInFlightPoll = 100;  // 10 µs
constexpr ULONG kBatch = KC_PAGES_PER_BIN;

enum class Walk { kFlushAll, kFlushFile, kPurge, kEmpty };

// A disk counts as failing from its first failed write-back until one succeeds.
std::atomic<bool> disk_failing[KC_DISK_TABLE_SLOTS];
std::atomic<NTSTATUS> last_failure{STATUS_SUCCESS};
// Failed write-backs so far: a file flush during which none failed needs no second pass.
std::atomic<ULONG> failures{0};

void Delay() {
  LARGE_INTEGER wait;
  wait.QuadPart = -kInFlightPoll;
  KeDelayExecutionThread(KernelMode, FALSE, &wait);
}

bool Running() { return KcRead(KcDriver.State) == static_cast<LONG>(KC_STATE_RUNNING); }

KeldDiskExtension* DiskOf(USHORT disk) { return KcDriver.DiskTable ? KcDriver.DiskTable[disk] : nullptr; }

// A write-back that fails in a completion at DISPATCH_LEVEL cannot write its events
// there: they wait here for the next walk, which runs where events can be written.
std::atomic<bool> events_waiting{false};
std::atomic<bool> failure_unlogged[KC_DISK_TABLE_SLOTS];
std::atomic<ULONG> lost_unlogged[KC_DISK_TABLE_SLOTS];

// A lost page's event, and the event of the disk's first failed write-back.
void LogFailure(USHORT disk, bool lost, bool first) {
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
    if (lost) KcLogLostPages(1, disk);
    if (first) KcLogEventText(KELD_EVENT_SYSTEM_ERROR, 0, "Write-back failed");
    return;
  }
  if (lost) lost_unlogged[disk].fetch_add(1);
  if (first) failure_unlogged[disk].store(true);
  events_waiting.store(true);
}

void LogWaitingEvents() {
  // Read before it is taken: the walks call this once a bin.
  if (!events_waiting.load(std::memory_order_relaxed) || !events_waiting.exchange(false)) return;
  for (ULONG disk = 0; disk < KC_DISK_TABLE_SLOTS; ++disk) {
    if (const ULONG lost = lost_unlogged[disk].exchange(0)) KcLogLostPages(lost, disk);
    if (failure_unlogged[disk].exchange(false)) KcLogEventText(KELD_EVENT_SYSTEM_ERROR, 0, "Write-back failed");
  }
}

void WaitInFlight(KeldPageCache* cache, LONG above) {
  while (KcRead(cache->InFlightCacheWrites) > above) Delay();
  LogWaitingEvents();
}

struct Visit {
  ULONG left_over = 0;  // pages a later visit must come back to
  ULONG started = 0;    // write-backs issued
  ULONG lost = 0;       // dirty pages let go, of the walk's disk or of several
  ULONG lost_disk = 0;
  // Counts of earlier disks, found under a bin's lock and logged once it is dropped (no
  // event is written at DISPATCH_LEVEL): each page of a bin ends at most one.
  ULONG ended = 0;
  ULONG ended_lost[kBatch];
  ULONG ended_disk[kBatch];
};

void CountLost(Visit& visit, USHORT disk) {
  if (visit.lost != 0 && visit.lost_disk != disk) {
    visit.ended_lost[visit.ended] = visit.lost;
    visit.ended_disk[visit.ended] = visit.lost_disk;
    ++visit.ended;
    visit.lost = 0;
  }
  visit.lost_disk = disk;
  ++visit.lost;
}

void LogEnded(Visit& visit) {
  for (ULONG i = 0; i < visit.ended; ++i) KcLogLostPages(visit.ended_lost[i], visit.ended_disk[i]);
  visit.ended = 0;
}

// Under the bin's lock, a Dirty page a walk that lets data go acts on.
KeldIoRequest* EvictDirty(KeldPageCache* cache, KeldCachePage* page, Visit& visit) {
  if (!DiskOf(page->Disk)) {
    // The disk is gone: no write can reach it.
    KcSetPageState(cache, page, PageFree);
    return nullptr;
  }
  if (page->FailedWrites >= KC_WRITE_BACK_TRIES) {
    const USHORT disk = page->Disk;
    KcSetPageState(cache, page, PageFree);
    CountLost(visit, disk);
    return nullptr;
  }
  const USHORT disk = page->Disk;
  KeldIoRequest* record = KcStartWriteBack(cache, page);
  if (!record && page->State == PageDirty) ++visit.left_over;
  if (!record && page->State == PageFree) CountLost(visit, disk);
  return record;
}

Visit VisitBins(KeldPageCache* cache, Walk walk, ULONG64 file, ULONG disk) {
  Visit visit;
  const bool flush = walk == Walk::kFlushAll || walk == Walk::kFlushFile;
  const LONG throttle = walk == Walk::kPurge ? kWalkThrottle - 1 : kWalkThrottle;
  for (ULONG bin = 0; bin < KcSettings.HashTableEntries; ++bin) {
    KeldIoRequest* batch[kBatch];
    ULONG count = 0;
    KcLockBin(cache, bin);
    for (KeldCachePage& page : cache->HashTable[bin].Pages) {
      KeldIoRequest* record = nullptr;
      if (walk == Walk::kPurge && page.Disk != disk) continue;
      if (walk == Walk::kFlushFile && page.FileContext != file) continue;
      if (page.State == PageDirty) {
        if (!flush) {
          record = EvictDirty(cache, &page, visit);
        } else if (!DiskOf(page.Disk)) {
          KcSetPageState(cache, &page, PageFree);
        } else {
          const USHORT page_disk = page.Disk;
          record = KcStartWriteBack(cache, &page);
          if (!record && page.State == PageDirty) ++visit.left_over;
          if (!record && page.State == PageFree) CountLost(visit, page_disk);
        }
      } else if (page.State == PageClean && !flush) {
        KcSetPageState(cache, &page, PageFree);
      } else if (page.State == PageBusy && walk == Walk::kEmpty) {
        ++visit.left_over;
      }
      if (record) batch[count++] = record;
    }
    KcUnlockBin(cache, bin);
    LogEnded(visit);
    for (ULONG i = 0; i < count; ++i) KcSendWriteBack(cache, batch[i], flush ? KcFlushWriteDone : KcEvictWriteDone);
    visit.started += count;
    WaitInFlight(cache, throttle);
  }
  if (visit.lost != 0) KcLogLostPages(visit.lost, visit.lost_disk);
  return visit;
}

// Whether a Dirty page the walk acts on remains (of one disk, of one file, or any).
bool DirtyLeft(KeldPageCache* cache, Walk walk, ULONG64 file, ULONG disk, bool failed_only) {
  for (ULONG bin = 0; bin < KcSettings.HashTableEntries; ++bin) {
    KcLockBin(cache, bin);
    bool found = false;
    for (const KeldCachePage& page : cache->HashTable[bin].Pages) {
      if (page.State != PageDirty) continue;
      if (walk == Walk::kPurge && page.Disk != disk) continue;
      if (walk == Walk::kFlushFile && page.FileContext != file) continue;
      if (failed_only && page.FailedWrites == 0) continue;
      found = true;
    }
    KcUnlockBin(cache, bin);
    if (found) return true;
  }
  return false;
}

// Under the page's bin lock, after a failed write: readers get the image (the newest
// acknowledged data), writers fail unapplied.
void ServeReadersFailWriters(KeldPageCache* cache, KeldCachePage* page, const UCHAR* image, NTSTATUS status) {
  while (!IsListEmpty(&page->Waiters)) {
    auto* waiter = CONTAINING_RECORD(RemoveHeadList(&page->Waiters), KeldIoRequest, Link);
    if (waiter->Operation == KC_OPERATION_READ) {
      std::memcpy(waiter->ExtentBuffer, image + waiter->ExtentBufferOffset, waiter->ExtentLength);
    } else {
      KcFailCaller(waiter, status);
    }
    KcFinishPiece(cache, waiter->PendingCounter, waiter->CallerRequest);
    KcFreeRecord(waiter);
  }
}

void EndWrite(KeldPageCache* cache, KeldIoRequest* record) {
  KcFreeRecord(record);
  InterlockedDecrement(&cache->InFlightCacheWrites);
}

// The common completion of the cache's own page writes; `keep` stores a page whose
// write changed nothing Clean (flush) instead of freeing it.
NTSTATUS WriteDone(PIRP own, KeldIoRequest* record, bool keep) {
  KeldPageCache* cache = KcDriver.Cache;
  if (!NT_SUCCESS(own->IoStatus.Status)) return KcInternalWriteFailed(cache, own, record);
  disk_failing[record->Disk].store(false);
  KcFinishDeferred(cache, record, STATUS_SUCCESS);
  KeldCachePage* page = record->Page;
  const ULONG bin = page->Bin;
  KcLockBin(cache, bin);
  auto* image = static_cast<PUCHAR>(record->Buffer);
  const ULONG writes = KcDrainWaiters(cache, page, image, record);
  bool again = false;
  if (writes == 0) {
    page->FailedWrites = 0;
    KcSetPageState(cache, page, keep && page->Blocks ? PageClean : PageFree);
  } else if (!IsListEmpty(&record->Deferred)) {
    // Writers that asked for the disk wait for the image's next write.
    if (page->Blocks) KcHoldImage(cache, page, image, KELD_POLICY_WRITE_THROUGH);
    again = true;
  } else {
    // The writes that waited are absorbed: the page is Dirty again with them.
    again = !KcKeepImage(cache, page, image, KELD_POLICY_WRITE_BACK);
  }
  KcUnlockBin(cache, bin);
  if (again) {
    KcRewritePage(cache, record);
  } else {
    EndWrite(cache, record);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void ResetFailing() {
  for (auto& flag : disk_failing) flag.store(false);
}

}  // namespace

KeldIoRequest* KcStartWriteBack(KeldPageCache* cache, KeldCachePage* page) {
  KeldIoRequest* record = KcNewRequestRecord(cache, nullptr, DiskOf(page->Disk), nullptr, 0);
  if (!record) return nullptr;
  if (!KcLoadBlocks(KcDriver.Codec, KcDriver.ChunkPool, &page->Blocks, page->Codec,
                    static_cast<PUCHAR>(record->Buffer))) {
    // Never written as zeros: the page's data is lost.
    KcSetPageState(cache, page, PageFree);
    KcFreeRecord(record);
    return nullptr;
  }
  KcSetPageState(cache, page, PageBusy);
  record->Operation = KC_OPERATION_WRITE;
  record->Page = page;
  KcAddExtent(record, kPage, 0, nullptr, ULONG64{page->OffsetHigh} << 32 | page->OffsetLow);
  InterlockedIncrement(&cache->InFlightCacheWrites);
  return record;
}

void KcSendWriteBack(KeldPageCache* cache, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion) {
  KcWriteRecordBuffer(cache, record, completion);
}

NTSTATUS KcFlushWriteDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  return WriteDone(own, static_cast<KeldIoRequest*>(context), true);
}

NTSTATUS KcEvictWriteDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  return WriteDone(own, static_cast<KeldIoRequest*>(context), false);
}

NTSTATUS KcRewriteDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  return WriteDone(own, static_cast<KeldIoRequest*>(context), false);
}

void KcRewritePage(KeldPageCache* cache, KeldIoRequest* source) {
  // The record writes its own image again: it stays counted in flight.
  source->ExtentLength = kPage;
  KcWriteRecordBuffer(cache, source, KcRewriteDone, KcPageWriteFlags(source));
}

NTSTATUS KcInternalWriteFailed(KeldPageCache* cache, PIRP own, KeldIoRequest* record) {
  const NTSTATUS status = own->IoStatus.Status;
  // Writers that asked for the disk learn that their data did not reach it.
  KcFinishDeferred(cache, record, status);
  last_failure.store(status);
  KeldCachePage* page = record->Page;
  const ULONG bin = page->Bin;
  const USHORT disk = record->Disk;
  auto* image = static_cast<PUCHAR>(record->Buffer);
  KcLockBin(cache, bin);
  ServeReadersFailWriters(cache, page, image, status);
  // The data stays: a page that gave its blocks up for a rewrite stores the image again.
  bool kept = page->Blocks != nullptr;
  if (kept) {
    KcSetPageState(cache, page, PageDirty);
  } else {
    kept = KcKeepImage(cache, page, image, KELD_POLICY_WRITE_BACK);
    if (!kept) KcSetPageState(cache, page, PageFree);
  }
  if (kept && page->FailedWrites < 0xFF) ++page->FailedWrites;
  KcUnlockBin(cache, bin);
  // Counted once the page is Dirty again: a file flush that began before sees the count
  // move, one that begins after finds the page Dirty and tries it.
  failures.fetch_add(1);
  const bool first = !disk_failing[disk].exchange(true);
  if (first || !kept) LogFailure(disk, !kept, first);
  EndWrite(cache, record);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void KcFlushAllPages(KeldPageCache* cache) {
  while (VisitBins(cache, Walk::kFlushAll, 0, 0).left_over != 0) Delay();
}

NTSTATUS KcFlushFilePages(KeldPageCache* cache, ULONG64 file_context) {
  const ULONG failed_before = failures.load();
  while (VisitBins(cache, Walk::kFlushFile, file_context, 0).left_over != 0) Delay();
  // The file is flushed when its writes have completed.
  WaitInFlight(cache, 0);
  // Every page dirty at the start was written: one that failed before was tried again.
  if (failures.load() == failed_before) return STATUS_SUCCESS;
  return DirtyLeft(cache, Walk::kFlushFile, file_context, 0, true) ? last_failure.load() : STATUS_SUCCESS;
}

void KcPurgeDiskPages(KeldPageCache* cache, ULONG disk) {
  do {
    while (VisitBins(cache, Walk::kPurge, 0, disk).left_over != 0) Delay();
    WaitInFlight(cache, 0);
  } while (DirtyLeft(cache, Walk::kPurge, 0, disk, false));
}

void KcEmptyCache(KeldPageCache* cache) {
  Visit visit;
  do {
    visit = VisitBins(cache, Walk::kEmpty, 0, 0);
    WaitInFlight(cache, 0);
    if (visit.left_over != 0) Delay();
  } while (visit.left_over != 0 || visit.started != 0);
  ResetFailing();
}

void KcFlushCache(KeldPageCache* cache) {
  if (!Running()) return;
  const BOOLEAN enabled = KcPauseCaching();
  KcFlushAllPages(cache);
  KcResumeCaching(enabled);
}

NTSTATUS KcFlushFile(PDEVICE_OBJECT, PIRP irp) {
  if (!Running()) return STATUS_INVALID_DEVICE_STATE;
  if (KcSettings.IgnoreFlush != 0) return STATUS_SUCCESS;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (!file) file = irp->Tail.Overlay.OriginalFileObject;
  if (!file && (irp->Flags & IRP_ASSOCIATED_IRP) && irp->AssociatedIrp.MasterIrp) {
    file = irp->AssociatedIrp.MasterIrp->Tail.Overlay.OriginalFileObject;
  }
  const ULONG64 context = file ? reinterpret_cast<ULONG64>(file->FsContext) : 0;
  if (context == 0 || !KcDriver.Cache) return STATUS_SUCCESS;
  return KcFlushFilePages(KcDriver.Cache, context);
}

NTSTATUS KcPurgeDevice(PDEVICE_OBJECT device) {
  if (!Running() || !KcDriver.Cache) return STATUS_INVALID_DEVICE_STATE;
  const BOOLEAN enabled = KcPauseCaching();
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
  for (ULONG slot = 0; slot < KC_DISK_TABLE_SLOTS; ++slot) {
    KeldDiskExtension* disk = DiskOf(static_cast<USHORT>(slot));
    if (!disk || !disk->LowerDevice) continue;
    PDEVICE_OBJECT other = IoGetAttachedDeviceReference(disk->LowerDevice);
    if (other == top) KcPurgeDiskPages(KcDriver.Cache, slot);
    ObDereferenceObject(other);
  }
  ObDereferenceObject(top);
  KcResumeCaching(enabled);
  return STATUS_SUCCESS;
}
