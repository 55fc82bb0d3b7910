/*
 * Runs the disk reads and writes of cache pages held Busy, and settles the requests that queue on
 * such a page meanwhile. A record owns a page buffer and an IRP that it reuses for each I/O. When
 * a read or write completes, the routine locks the page's bin, applies the record's own piece if
 * it has one, and serves the waiters. The image is then stored, written out again by the same
 * record, or dropped. Each I/O holds a count on its caller, and a new count is added before the
 * old one is dropped.
 */
#include "keld/drivers/cache/page_io.h"

#include <cstring>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/request_path.h"

namespace {

constexpr ULONG kPage = 4096;

// The other policy bits are masked off first, as they may be set beside the mode.
bool WriteThroughMode(UCHAR policy) {
  return (policy & KELD_POLICY_MODE_MASK) == KELD_POLICY_WRITE_THROUGH;
}

// IoReuseIrp resets the IRP, so the MDL, thread and stack location are filled in after it on each
// send. The routine is set to run on success, error and cancellation alike, because it has to
// release the page in each case.
NTSTATUS SendPageIo(KeldIoRequest* record, UCHAR operation, ULONG length, UCHAR flags,
                    PIO_COMPLETION_ROUTINE completion) {
  PIRP own = record->Irp;
  IoReuseIrp(own, STATUS_SUCCESS);
  own->MdlAddress = record->Mdl;
  own->IoStatus.Information = 0;
  if (record->CallerRequest) own->Tail.Overlay.Thread = record->CallerRequest->Tail.Overlay.Thread;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(own);
  *next = IO_STACK_LOCATION{};
  next->MajorFunction = operation;
  next->Flags = flags;
  next->Parameters.Read.Length = length;
  next->Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(record->ExtentDiskOffset);
  next->DeviceObject = record->DiskExtension->LowerDevice;
  IoSetCompletionRoutine(own, completion, record, TRUE, TRUE, TRUE);
  // Counted before the call, since the completion may run, and drop the count, before
  // IofCallDriver returns. After the call the record may be gone and must not be touched.
  if (record->PendingCounter) InterlockedIncrement(record->PendingCounter);
  return IofCallDriver(record->DiskExtension->LowerDevice, own);
}


// Returns with the bin's lock held; SendAgainOrFinish drops it.
KeldCachePage* PageOf(KeldPageCache* cache, KeldIoRequest* record, ULONG* bin) {
  *bin = KcBinOf(KcLow(record->ExtentDiskOffset));
  KcLockBin(cache, *bin);
  return record->Page;
}

// After a completion, under the page's bin lock: the record writes its page again (adding
// its own count first), or goes back to the pool; either way this I/O's count of the caller
// is dropped. The image may hold writes already completed to their callers: counted among
// the cache's writes in flight before the lock drops, a flush waits for it.
NTSTATUS SendAgainOrFinish(KeldPageCache* cache, KeldIoRequest* record, ULONG bin, bool again) {
  if (again) KcCountPageWrite(cache, record);
  KcUnlockBin(cache, bin);
  // Copied first: freeing the record, or sending it again, gives up the right to read it.
  volatile LONG* pending = record->PendingCounter;
  PIRP caller = record->CallerRequest;
  if (again) {
    KcWriteThroughPage(cache, record);
  } else {
    KcFreeRecord(record);
  }
  KcFinishPiece(cache, pending, caller);
  // Stops the I/O manager from going on with an IRP that has just been freed or sent again.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

// The flag makes this idempotent, so a record that writes its page several times is counted once.
void KcCountPageWrite(KeldPageCache* cache, KeldIoRequest* record) {
  if (record->CountedInFlight) return;
  record->CountedInFlight = TRUE;
  InterlockedIncrement(&cache->InFlightCacheWrites);
}

// Stores the image as a Dirty page under write-back. If the pool is short, or the policy is
// KELD_POLICY_NOT_CACHED, KcStorePage frees the entry and wipes its offsets; they are put back and
// the page is made Busy again, so lookups still find it while the image goes to the disk. False
// tells the caller to write the image.
bool KcKeepImage(KeldPageCache* cache, KeldCachePage* page, const UCHAR* image, ULONG policy) {
  const ULONG low = page->OffsetLow;
  const ULONG high = page->OffsetHigh;
  if (KcStorePage(cache, KC_OPERATION_WRITE, image, page, policy) == STATUS_SUCCESS) return true;
  page->OffsetLow = low;
  page->OffsetHigh = high;
  KcSetPageState(cache, page, PageBusy);
  return false;
}

void KcLogLostPages(ULONG count, ULONG disk) {
  KcLogEvent(KELD_EVENT_SYSTEM_ERROR, 0, " Lost %u dirty pages of disk %u", count, disk);
}

// Reads the whole page even for a small extent, because the rest is needed for storing or merging.
// An empty extent sends nothing, so the completion does not run.
NTSTATUS KcReadRecordPage(KeldPageCache*, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion) {
  if (record->ExtentLength == 0) return STATUS_SUCCESS;
  return SendPageIo(record, IRP_MJ_READ, kPage, 0, completion);
}

NTSTATUS KcWriteRecordBuffer(KeldPageCache*, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion, UCHAR flags) {
  if (record->ExtentLength == 0) return STATUS_UNSUCCESSFUL;
  return SendPageIo(record, IRP_MJ_WRITE, record->ExtentLength, flags, completion);
}

// Deferred writers are promised that their data is on the disk, so they force the flag whatever
// the record's own caller asked for.
UCHAR KcPageWriteFlags(const KeldIoRequest* record) {
  if (!IsListEmpty(&record->Deferred)) return SL_WRITE_THROUGH;
  if (!record->CallerRequest) return 0;
  return IoGetCurrentIrpStackLocation(record->CallerRequest)->Flags & SL_WRITE_THROUGH;
}

void KcFinishDeferred(KeldPageCache* cache, KeldIoRequest* record, NTSTATUS status) {
  while (!IsListEmpty(&record->Deferred)) {
    auto* waiter = CONTAINING_RECORD(RemoveHeadList(&record->Deferred), KeldIoRequest, Link);
    // The failure has to be recorded before the count is dropped, since that may complete the
    // caller's request.
    if (!NT_SUCCESS(status)) KcFailCaller(waiter, status);
    KcFinishPiece(cache, waiter->PendingCounter, waiter->CallerRequest);
    KcFreeRecord(waiter);
  }
}

// Changes the content but not the state, so the page stays Busy. The store's status is not passed
// on; callers test page->Blocks instead.
void KcHoldImage(KeldPageCache*, KeldCachePage* page, const UCHAR* image, ULONG policy) {
  KcStoreBlocks(KcDriver.Codec, KcDriver.ChunkPool, image, policy, &page->Blocks, &page->Codec);
}

// Serves waiters in arrival order, so a read queued after a write to the same bytes sees the new
// data and one queued before it sees the old. The count returned includes deferred writes: above
// zero, the image no longer matches the disk. Needs the bin's lock.
ULONG KcDrainWaiters(KeldPageCache* cache, KeldCachePage* page, PUCHAR image, KeldIoRequest* owner) {
  ULONG writes = 0;
  while (!IsListEmpty(&page->Waiters)) {
    auto* waiter = CONTAINING_RECORD(RemoveHeadList(&page->Waiters), KeldIoRequest, Link);
    if (waiter->Operation == KC_OPERATION_READ) {
      std::memcpy(waiter->ExtentBuffer, image + waiter->ExtentBufferOffset, waiter->ExtentLength);
    } else {
      std::memcpy(image + waiter->ExtentBufferOffset, waiter->ExtentBuffer, waiter->ExtentLength);
      ++writes;
      if (owner && WriteThroughMode(waiter->Policy)) {
        // Its caller completes once the image holding its data is on the disk.
        InsertTailList(&owner->Deferred, &waiter->Link);
        continue;
      }
    }
    KcFinishPiece(cache, waiter->PendingCounter, waiter->CallerRequest);
    KcFreeRecord(waiter);
  }
  return writes;
}

void KcFailWaiters(KeldPageCache* cache, KeldCachePage* page, NTSTATUS status) {
  while (!IsListEmpty(&page->Waiters)) {
    auto* waiter = CONTAINING_RECORD(RemoveHeadList(&page->Waiters), KeldIoRequest, Link);
    KcFailCaller(waiter, status);
    KcFinishPiece(cache, waiter->PendingCounter, waiter->CallerRequest);
    KcFreeRecord(waiter);
  }
}

// The waiter takes its own count on the caller, which keeps the request open until the page is
// drained. STATUS_SUCCESS means the piece has been dealt with; a shortage of memory is reported
// through KcFailCaller.
NTSTATUS KcQueueWaiter(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page, UCHAR operation,
                       PUCHAR buffer, ULONG length, ULONG in_page, UCHAR policy) {
  KeldIoRequest* waiter =
      KcNewRequestRecord(cache, pass->CallerRequest, pass->DiskExtension, pass->PendingCounter, policy);
  if (!waiter) {
    // Sent down past the Busy page, the piece could be overtaken by its I/O.
    KcFailCaller(pass, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_SUCCESS;
  }
  waiter->Operation = operation;
  KcAddExtent(waiter, length, in_page, buffer, ULONG64{page->OffsetHigh} << 32 | page->OffsetLow);
  InterlockedIncrement(waiter->PendingCounter);
  InsertTailList(&page->Waiters, &waiter->Link);
  return STATUS_SUCCESS;
}

// A Clean page is dropped and the request passed on, since the disk has the same data. A Dirty
// page held the only current copy, so the request fails. A Busy page keeps its state.
NTSTATUS KcUndecodablePage(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page) {
  if (page->State == PageClean) {
    KcSetPageState(cache, page, PageFree);
    return KELD_STATUS_PASS;
  }
  if (page->State == PageDirty) {
    KcSetPageState(cache, page, PageFree);
    // Logged once the bin's lock is dropped: no event is written at DISPATCH_LEVEL.
    pass->LostPage = TRUE;
  }
  KcFailCaller(pass, STATUS_IO_DEVICE_ERROR);
  return STATUS_SUCCESS;
}

NTSTATUS KcWriteThroughImage(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page, const UCHAR* image) {
  KeldIoRequest* record =
      KcNewRequestRecord(cache, pass->CallerRequest, pass->DiskExtension, pass->PendingCounter, pass->Policy);
  if (!record) {
    KcSetPageState(cache, page, PageFree);
    KcFailCaller(pass, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_SUCCESS;
  }
  record->Operation = KC_OPERATION_WRITE;
  record->Page = page;
  KcAddExtent(record, kPage, 0, nullptr, ULONG64{page->OffsetHigh} << 32 | page->OffsetLow);
  // The record gets a copy, so the write no longer depends on the caller's image after the lock is
  // dropped.
  std::memcpy(record->Buffer, image, kPage);
  // Sent once the bin's lock is dropped: its completion takes that lock.
  pass->PageWrite = record;
  KcCountPageWrite(cache, record);
  return STATUS_SUCCESS;
}

void KcWriteThroughPage(KeldPageCache* cache, KeldIoRequest* source) {
  // The record writes its own image again: no new record is needed.
  source->Operation = KC_OPERATION_WRITE;
  // KcWriteRecordBuffer sends ExtentLength bytes, so a record that merged 512 bytes has to be
  // widened to the whole page.
  source->ExtentLength = kPage;
  source->ExtentBufferOffset = 0;
  source->ExtentBuffer = nullptr;
  KcWriteRecordBuffer(cache, source, KcWriteThroughDone, KcPageWriteFlags(source));
}

// Ends a reservation whose transfer did not fill the page. After a success with waiters, the first
// of them takes the page over and reads it from the disk, while the others stay queued for that
// read. Otherwise the waiters fail and the entry is freed.
void KcReleaseReservedPage(KeldPageCache* cache, KeldCachePage* page, NTSTATUS transfer_status) {
  const ULONG bin = page->Bin;
  KcLockBin(cache, bin);
  if (IsListEmpty(&page->Waiters) || !NT_SUCCESS(transfer_status)) {
    KcFailWaiters(cache, page, transfer_status);
    KcSetPageState(cache, page, PageFree);
    KcUnlockBin(cache, bin);
    return;
  }
  auto* first = CONTAINING_RECORD(RemoveHeadList(&page->Waiters), KeldIoRequest, Link);
  KcUnlockBin(cache, bin);
  first->Page = page;
  // Saved before the send, whose completion may free the record. The count from queueing is
  // dropped after the read has added its own.
  volatile LONG* pending = first->PendingCounter;
  PIRP caller = first->CallerRequest;
  KcReadRecordPage(cache, first, first->Operation == KC_OPERATION_WRITE ? KcMergeWriteDone : KcFillReadDone);
  KcFinishPiece(cache, pending, caller);
}

NTSTATUS KcFillReadDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  auto* record = static_cast<KeldIoRequest*>(context);
  KeldPageCache* cache = KcDriver.Cache;
  if (!NT_SUCCESS(own->IoStatus.Status)) return KcPassThroughFailed(cache, own, record);
  ULONG bin;
  KeldCachePage* page = PageOf(cache, record, &bin);
  auto* image = static_cast<PUCHAR>(record->Buffer);
  // The record's read comes before the waiters, so it gets the page as it was before their writes.
  std::memcpy(record->ExtentBuffer, image + record->ExtentBufferOffset, record->ExtentLength);
  const ULONG writes = KcDrainWaiters(cache, page, image, record);
  const UCHAR policy = record->Policy;
  bool stored;
  bool sent = false;
  if (!IsListEmpty(&record->Deferred)) {
    if (!(policy & KELD_POLICY_NOT_CACHED)) KcHoldImage(cache, page, image, policy);
    stored = page->Blocks != nullptr;
    sent = true;
  } else if (writes == 0) {
    // No waiter wrote, so the image equals the disk. If it cannot be stored the page is simply
    // freed and nothing needs writing.
    stored = KcStorePage(cache, KC_OPERATION_READ, image, page, policy) == STATUS_SUCCESS;
  } else {
    const bool keeps = (policy & KELD_POLICY_FILL_PARTIAL_READ) && !(policy & KELD_POLICY_NOT_CACHED);
    // Passing KELD_POLICY_NOT_CACHED makes KcKeepImage return false on purpose, which sends the
    // waiters' writes to the disk.
    stored = KcKeepImage(cache, page, image, keeps ? KELD_POLICY_WRITE_BACK : KELD_POLICY_NOT_CACHED);
    sent = !stored;
  }
  if (stored) {
    KcCount(KcStatistics.InsertedReadBytes, LONG64{kPage});
    KcCount(KcStatistics.InsertedFillBytes, LONG64{kPage});
  }
  return SendAgainOrFinish(cache, record, bin, sent);
}

NTSTATUS KcMergeWriteDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  auto* record = static_cast<KeldIoRequest*>(context);
  KeldPageCache* cache = KcDriver.Cache;
  if (!NT_SUCCESS(own->IoStatus.Status)) return KcPassThroughFailed(cache, own, record);
  ULONG bin;
  KeldCachePage* page = PageOf(cache, record, &bin);
  auto* image = static_cast<PUCHAR>(record->Buffer);
  // The caller's bytes go over the disk's page before the waiters are served, because they arrived
  // later and must win where they overlap.
  std::memcpy(image + record->ExtentBufferOffset, record->ExtentBuffer, record->ExtentLength);
  KcDrainWaiters(cache, page, image, record);
  const UCHAR policy = record->Policy;
  const bool keeps = (policy & KELD_POLICY_MERGE_PARTIAL_WRITE) && !(policy & KELD_POLICY_NOT_CACHED);
  bool sent;
  if ((keeps && WriteThroughMode(policy)) || !IsListEmpty(&record->Deferred)) {
    // A write-through request is on the disk when it completes: the page keeps the image
    // (held Busy, read from its content) while it goes out.
    if (keeps) KcHoldImage(cache, page, image, policy);
    if (page->Blocks) {
      KcCount(KcStatistics.WriteMissBytes, LONG64{kPage});
      KcCount(KcStatistics.MergedWriteBytes, LONG64{kPage});
    }
    sent = true;
  } else {
    // Under write-back the page becomes Dirty and the caller is done. Without permission to keep
    // it, or without room, the image is written and the caller waits for that write.
    sent = !KcKeepImage(cache, page, image, keeps ? KELD_POLICY_WRITE_BACK : KELD_POLICY_NOT_CACHED);
    if (!sent) {
      KcCount(KcStatistics.WriteMissBytes, LONG64{kPage});
      KcCount(KcStatistics.MergedWriteBytes, LONG64{kPage});
    }
  }
  return SendAgainOrFinish(cache, record, bin, sent);
}

NTSTATUS KcWriteThroughDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  auto* record = static_cast<KeldIoRequest*>(context);
  KeldPageCache* cache = KcDriver.Cache;
  if (!NT_SUCCESS(own->IoStatus.Status)) return KcPassThroughFailed(cache, own, record);
  // Finished before the drain, because these callers' data was in the image just written. Writes
  // that the drain defers are not on the disk yet and wait for the next round.
  KcFinishDeferred(cache, record, STATUS_SUCCESS);
  ULONG bin;
  KeldCachePage* page = PageOf(cache, record, &bin);
  auto* image = static_cast<PUCHAR>(record->Buffer);
  const ULONG writes = KcDrainWaiters(cache, page, image, record);
  bool sent = false;
  if (writes == 0) {
    // The image is on the disk; a page that kept it is Clean.
    KcSetPageState(cache, page, page->Blocks ? PageClean : PageFree);
  } else if (!IsListEmpty(&record->Deferred)) {
    // Refreshes content that is already held, so that reads of the Busy page do not get data older
    // than the writes just merged.
    if (page->Blocks) KcHoldImage(cache, page, image, KELD_POLICY_WRITE_THROUGH);
    sent = true;
  } else {
    sent = !KcKeepImage(cache, page, static_cast<PUCHAR>(record->Buffer), KELD_POLICY_WRITE_BACK);
  }
  return SendAgainOrFinish(cache, record, bin, sent);
}
