/*
 * Serves a disk read or write from the page cache in pieces of at most one 4096-byte page, and
 * carries what the cache does not take to the lower device. KcQueueRequest walks the caller's
 * buffer, and KcCachePiece answers with 0 when the cache takes the piece or a negative result when
 * it must go to the disk. Adjacent disk pieces gather in one record and go out as a single
 * transfer. A counter inside the caller's IRP holds back its completion until the last part is
 * done, and two pass-write counters keep stale read data from being inserted.
 */
#include "keld/drivers/cache/request_path.h"

#include <cstring>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/page_io.h"

namespace {

constexpr ULONG kPage = 4096;
constexpr ULONG kNeverCached = 0x1 | 0x2 | 0x4;  // removable, read-only, floppy
constexpr ULONG kMappingRetries = 10;
constexpr LONG kRecordThrottle = 5120;
// Kernel waits count in 100 ns units; Sleep negates the value because a negative time is relative.
constexpr LONGLONG kMillisecond = 10000;

void Sleep(LONGLONG units) {
  LARGE_INTEGER wait;
  wait.QuadPart = -units;
  KeDelayExecutionThread(KernelMode, FALSE, &wait);
}

// The count of unfinished parts lives in the stack location below the caller's. That location is
// free because the transfers use the records' own IRPs, so the caller's IRP must not be forwarded
// once the counter is set.
volatile LONG* PendingOf(PIRP irp) {
  return reinterpret_cast<volatile LONG*>(&IoGetNextIrpStackLocation(irp)->Parameters.Read.Length);
}

// A fill or merge reads the whole page, so the page must end inside the partition. With a length
// of 10000, page 4096 ends at 8192 and fits, while page 8192 would end at 12288 and does not.
bool Fits(const KeldDiskExtension* disk, ULONG64 page) {
  return static_cast<LONGLONG>(page + kPage) <= disk->PartitionLength;
}

void CompleteCaller(KeldPageCache* cache, PIRP caller) {
  IoCompleteRequest(caller, IO_NO_INCREMENT);
  InterlockedDecrement(&cache->OutstandingRequests);
}

// Under the bin's lock: a page that a fill or merge reads, held Busy.
KeldIoRequest* StartPageRead(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page, PUCHAR buffer,
                             ULONG length, ULONG in_page, ULONG64 page_offset, UCHAR policy) {
  KeldIoRequest* record =
      KcNewRequestRecord(cache, pass->CallerRequest, pass->DiskExtension, pass->PendingCounter, policy);
  if (!record) return nullptr;
  record->Operation = KC_OPERATION_READ;
  KcSetPageState(cache, page, PageBusy);
  record->Page = page;
  // The disk offset is the start of the page, while the length and buffer offset describe the
  // caller's piece inside it. In a pass record the buffer offset counts from the start of the
  // caller's buffer instead.
  KcAddExtent(record, length, in_page, buffer, page_offset);
  return record;
}

// Every page of [offset, offset + length) on the disk that the cache holds, under each bin's lock.
bool AnyPageCached(KeldPageCache* cache, USHORT disk, ULONG64 offset, ULONG length) {
  // Offset 0x1E00 with length 0x400 ends at 0x2200, so pages 0x1000 and 0x2000 are checked.
  for (ULONG64 page = offset & ~ULONG64{kPage - 1}; page < offset + length; page += kPage) {
    const ULONG bin = KcBinOf(KcLow(page));
    KcLockBin(cache, bin);
    const bool cached = KcLookupPage(cache, KcLow(page), KcHigh(page), disk) != nullptr;
    KcUnlockBin(cache, bin);
    if (cached) return true;
  }
  return false;
}

// The completion may free the record before the send returns, so the reference is cleared and the
// next piece that needs a record gets a new one.
void SendOpen(KeldPageCache* cache, KeldIoRequest*& open) {
  KcSendPassThrough(cache, open, open->Operation, KcPassThroughDone);
  open = nullptr;
}

// A pass record that carried no transfer: its held entries are let go.
void DropPassRecord(KeldPageCache* cache, KeldIoRequest* record, NTSTATUS status) {
  // Drops at once all the writes this record gathered. PassWritesIssued is not lowered, so a read
  // that overlapped them can still tell that they happened.
  if (record->PassWrites != 0) InterlockedExchangeAdd(&cache->PassWritesInFlight, -record->PassWrites);
  if (record->ReservedUnaligned) KcReleaseReservedPage(cache, record->ReservedUnaligned, status);
  if (record->ReservedAligned) KcReleaseReservedPage(cache, record->ReservedAligned, status);
  KcFreeRecord(record);
}

}  // namespace

void KcFreeRecord(KeldIoRequest* record) {
  if (record->CountedInFlight) InterlockedDecrement(&KcDriver.Cache->InFlightCacheWrites);
  KcPutIrp(KcDriver.IrpPool, record);
}

void KcFailCaller(KeldIoRequest* record, NTSTATUS status) {
  if (!record->CallerRequest) return;
  // The first failure stands; later pieces only keep it.
  if (NT_SUCCESS(record->CallerRequest->IoStatus.Status)) record->CallerRequest->IoStatus.Status = status;
  record->CallerRequest->IoStatus.Information = 0;
}

// Drops one hold on the caller's IRP, and whoever drops the last completes it. Neither the IRP nor
// the counter inside it may be touched afterwards.
void KcFinishPiece(KeldPageCache* cache, volatile LONG* pending, PIRP caller) {
  if (pending && InterlockedDecrement(pending) == 0) CompleteCaller(cache, caller);
}

KeldIoRequest* KcNewRequestRecord(KeldPageCache* cache, PIRP caller, KeldDiskExtension* disk,
                                  volatile LONG* pending, UCHAR policy) {
  // Only a thread that may sleep waits for the throttle.
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
    // Waits in 1 ms steps while the two counts add up to 5120 or more: 5000 and 120 wait, 5000 and
    // 119 go on.
    while (KcRead(cache->InFlightCacheWrites) + KcRead(cache->OutstandingRequests) >= kRecordThrottle) {
      Sleep(kMillisecond);
      KcCount(KcStatistics.RequestRecordWaits);
    }
  }
  const ULONG disk_number = disk ? disk->DiskNumber : 0;
  KeldIoRequest* record = KcGetIrp(KcDriver.IrpPool, 0, disk_number << 20, 0, TRUE, 1);
  if (!record) return nullptr;
  record->Operation = 0xFF;
  record->PendingCounter = pending;
  record->CallerRequest = caller;
  record->ExtentLength = 0;
  record->ExtentBufferOffset = 0;
  record->ExtentBuffer = nullptr;
  record->ExtentDiskOffset = 0;
  record->Policy = policy;
  record->Disk = static_cast<USHORT>(disk_number);
  record->DiskExtension = disk;
  record->Page = nullptr;
  record->ReservedAligned = nullptr;
  record->ReservedUnaligned = nullptr;
  record->PartialMdl = nullptr;
  record->PageWrite = nullptr;
  // A negative mark bars insertion of the data; only a read sent by KcSendPassThrough can replace
  // it.
  record->WriteMark = -1;
  record->PassWrites = 0;
  record->CountedInFlight = FALSE;
  record->LostPage = FALSE;
  InitializeListHead(&record->Deferred);
  // The IRP is made new where it is sent: most records of a request that hits never are.
  record->Irp->MdlAddress = nullptr;
  return record;
}

// The first piece fixes the start and later ones add only their length, so pieces must arrive in
// order and without gaps. Pieces of 0x200, 0x1000 and 0x200 bytes from disk offset 0xE00 become
// one extent of 0x1400 bytes.
void KcAddExtent(KeldIoRequest* record, ULONG length, ULONG buffer_offset, PUCHAR buffer, ULONG64 disk_offset) {
  if (record->ExtentLength == 0) {
    record->ExtentLength = length;
    record->ExtentBufferOffset = buffer_offset;
    record->ExtentBuffer = buffer;
    record->ExtentDiskOffset = disk_offset;
  } else {
    record->ExtentLength += length;
  }
}

// Returns KELD_STATUS_REFUSED with the IRP untouched when the cache does not take the request.
// Otherwise it returns STATUS_PENDING and the IRP is completed from here or from a later
// completion, so the caller must not use it again.
NTSTATUS KcQueueRequest(KeldDiskExtension* disk, PIRP irp, UCHAR policy) {
  KeldPageCache* cache = KcDriver.Cache;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const UCHAR operation = location->MajorFunction;
  const ULONG length = location->Parameters.Read.Length;
  const ULONG64 offset = static_cast<ULONG64>(location->Parameters.Read.ByteOffset.QuadPart);
  PUCHAR mapped = nullptr;
  if (length != 0) {
    if (!irp->MdlAddress) return KELD_STATUS_REFUSED;
    mapped = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, HighPagePriority));
    // A thread that may not sleep does not retry.
    for (ULONG retry = 0; !mapped && retry < kMappingRetries && KeGetCurrentIrql() < DISPATCH_LEVEL; ++retry) {
      Sleep(kMillisecond);
      KcCount(KcStatistics.BufferMappingRetries);
      mapped = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, HighPagePriority));
    }
    if (!mapped) {
      // Sent down past a cached page, the request would miss or be overwritten by it.
      if (!AnyPageCached(cache, static_cast<USHORT>(disk->DiskNumber), offset, length)) return KELD_STATUS_REFUSED;
      // OutstandingRequests has not been raised yet, so the IRP is completed directly and not
      // through CompleteCaller, which would lower it.
      IoMarkIrpPending(irp);
      irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
      irp->IoStatus.Information = 0;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_PENDING;
    }
  }
  // A write the caller asked to be durable is not absorbed: its pages go to the disk.
  if (operation == KC_OPERATION_WRITE && (location->Flags & SL_WRITE_THROUGH) &&
      (policy & KELD_POLICY_MODE_MASK) == KELD_POLICY_WRITE_BACK) {
    policy = static_cast<UCHAR>((policy & ~KELD_POLICY_MODE_MASK) | KELD_POLICY_WRITE_THROUGH);
  }
  volatile LONG* pending = PendingOf(irp);
  // This first hold belongs to the loop below. Without it, a transfer that finished early could
  // complete the IRP while later pieces were still being handed out.
  InterlockedExchange(pending, 1);
  InterlockedIncrement(&cache->OutstandingRequests);
  IoMarkIrpPending(irp);
  // Success with the full length is assumed up front; a part that fails overwrites both fields
  // before it drops its hold.
  irp->IoStatus.Information = length;
  irp->IoStatus.Status = STATUS_SUCCESS;
  if (length == 0) {
    InterlockedExchange(pending, 0);
    CompleteCaller(cache, irp);
    return STATUS_PENDING;
  }
  KeldIoRequest* open = nullptr;
  ULONG done = 0;
  while (done < length) {
    const ULONG64 at = offset + done;
    // Cuts at page boundaries: offset 0xE00 with length 0x1400 gives 0x200 bytes at 0xE00, 0x1000
    // at 0x1000 and 0x200 at 0x2000.
    const ULONG piece = std::min<ULONG>(kPage - static_cast<ULONG>(at % kPage), length - done);
    if (!open) open = KcNewRequestRecord(cache, irp, disk, pending, policy);
    if (!open) {
      // No record for the transfer: the piece cannot be carried.
      irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
      irp->IoStatus.Information = 0;
      done += piece;
      continue;
    }
    open->Operation = operation;
    const NTSTATUS result = KcCachePiece(cache, open, mapped + done, KcLow(at), KcHigh(at), piece, operation, policy);
    // A piece the cache took ends the run: the extent gathered so far is sent, because the next
    // disk piece would not be adjacent to it.
    if (result < 0) {
      KcAddExtent(open, piece, done, mapped + done, at);
    } else if (open->ExtentLength != 0) {
      SendOpen(cache, open);
    }
    done += piece;
  }
  if (open && open->ExtentLength != 0) {
    SendOpen(cache, open);
  } else if (open) {
    // The cache took the pieces this record was meant for, so it goes back without a transfer.
    DropPassRecord(cache, open, STATUS_SUCCESS);
  }
  // Gives up the loop's hold, which completes the caller here if the other parts are already done.
  KcFinishPiece(cache, pending, irp);
  return STATUS_PENDING;
}

// Looks the page up and changes its state under one hold of the bin lock, so no other request can
// claim the same page in between. I/O that the piece needs is started after the lock is released.
// A result of 0 means served, parked or handed to a record of its own; a negative one leaves the
// piece to the caller's pass record.
NTSTATUS KcCachePiece(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG offset_low, ULONG offset_high,
                      ULONG length, UCHAR operation, UCHAR policy) {
  KeldDiskExtension* disk = pass->DiskExtension;
  if (disk->Characteristics & kNeverCached) return KELD_STATUS_PASS;
  const ULONG page_low = offset_low & ~(kPage - 1);
  const ULONG in_page = offset_low % kPage;
  const ULONG64 page_offset = ULONG64{offset_high} << 32 | page_low;
  const bool fits = Fits(disk, page_offset);
  const USHORT slot = static_cast<USHORT>(disk->DiskNumber);
  const bool cached_policy = !(policy & KELD_POLICY_NOT_CACHED);
  const ULONG bin = KcBinOf(page_low);
  KcLockBin(cache, bin);
  NTSTATUS result = KELD_STATUS_PASS;
  KeldCachePage* page = KcLookupPage(cache, page_low, offset_high, slot);
  if (page) {
    if (operation == KC_OPERATION_READ) {
      // A read parked on a Busy page also returns 0 and is counted as a hit.
      result = KcReadHit(cache, pass, buffer, length, in_page, page, policy);
      if (result == STATUS_SUCCESS) {
        KcCount(KcStatistics.ReadHitBytes, LONG64{length});
      } else {
        KcCount(KcStatistics.ReadMissBytes, LONG64{length});
      }
    } else if (operation == KC_OPERATION_WRITE) {
      result = KcWriteHit(cache, pass, buffer, length, in_page, page, policy);
    }
  } else if (cache->CachingEnabled && operation == KC_OPERATION_WRITE) {
    if (length == kPage) {
      if ((policy & KELD_POLICY_STORE_WHOLE_WRITE_MISS) && cached_policy &&
          (page = KcClaimPage(cache, page_low, offset_high, slot, pass->CallerRequest))) {
        // Absorbed Dirty, or (stored Clean or not at all) also sent to the disk.
        result = KcStorePage(cache, KC_OPERATION_WRITE, buffer, page, policy);
        // Counted from the raw result, before the next line folds every negative value into a
        // plain pass.
        KcCount(result < 0 ? KcStatistics.WriteThroughBytes : KcStatistics.WriteMissBytes, LONG64{kPage});
        if (result < 0) result = KELD_STATUS_PASS;
      }
    } else if (fits && (page = KcClaimPage(cache, page_low, offset_high, slot, pass->CallerRequest))) {
      if ((policy & KELD_POLICY_MERGE_PARTIAL_WRITE) && cached_policy) {
        KeldIoRequest* merge = StartPageRead(cache, pass, page, buffer, length, in_page, page_offset, policy);
        if (merge) {
          // The page is already Busy, so it stays held after the unlock, and requests that find it
          // meanwhile are parked.
          KcUnlockBin(cache, bin);
          KcReadRecordPage(cache, merge, KcMergeWriteDone);
          return STATUS_SUCCESS;
        }
      } else {
        // The piece goes to the disk while the page stays Busy without content, so later requests
        // for it wait until the transfer ends. A request can hold at most one page of each kind:
        // only its first piece can start inside a page, and only its last can start on a boundary
        // and be short.
        KcSetPageState(cache, page, PageBusy);
        (in_page == 0 ? pass->ReservedAligned : pass->ReservedUnaligned) = page;
      }
    }
  } else if (cache->CachingEnabled && operation == KC_OPERATION_READ) {
    KcCount(KcStatistics.ReadMissBytes, LONG64{length});
    // A whole-page read claims nothing here; KcPopulateFromTransfer may insert it once the data
    // has arrived.
    if (fits && length < kPage && (page = KcClaimPage(cache, page_low, offset_high, slot, pass->CallerRequest))) {
      if ((policy & KELD_POLICY_FILL_PARTIAL_READ) && cached_policy) {
        KeldIoRequest* fill = StartPageRead(cache, pass, page, buffer, length, in_page, page_offset, policy);
        if (fill) {
          KcUnlockBin(cache, bin);
          KcReadRecordPage(cache, fill, KcFillReadDone);
          return STATUS_SUCCESS;
        }
      } else {
        KcSetPageState(cache, page, PageBusy);
        (in_page == 0 ? pass->ReservedAligned : pass->ReservedUnaligned) = page;
      }
    }
  }
  if (operation == KC_OPERATION_WRITE && result < 0) {
    // Raised under the bin lock and before the transfer is sent, in-flight count first.
    // KcSendPassThrough reads the two in the opposite order and depends on this.
    InterlockedIncrement(&cache->PassWritesInFlight);
    InterlockedIncrement(&cache->PassWritesIssued);
    ++pass->PassWrites;
  }
  KcUnlockBin(cache, bin);
  // The flag is cleared because the same record may serve the next piece, which must not report
  // the loss again.
  if (pass->LostPage) {
    pass->LostPage = FALSE;
    KcLogLostPages(1, slot);
  }
  // A page write prepared under the lock is sent here, outside it. The field is cleared first so
  // that the next piece on this record does not send it twice.
  if (KeldIoRequest* write = pass->PageWrite) {
    pass->PageWrite = nullptr;
    KcWriteRecordBuffer(cache, write, KcWriteThroughDone, IoGetCurrentIrpStackLocation(write->CallerRequest)->Flags &
                                                             SL_WRITE_THROUGH);
  }
  return result;
}

// Called under the bin lock. A Busy page that still has its content is read at once, but only when
// nobody is waiting: an earlier parked write must be applied before this read sees the page.
NTSTATUS KcReadHit(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG length, ULONG in_page,
                   KeldCachePage* page, UCHAR policy) {
  if (page->State == PageBusy && (!IsListEmpty(&page->Waiters) || !page->Blocks)) {
    const NTSTATUS queued = KcQueueWaiter(cache, pass, page, KC_OPERATION_READ, buffer, length, in_page, policy);
    KcBumpUsage(page);
    return queued;
  }
  // A whole page is decoded straight into the caller's buffer. A shorter piece goes through the
  // record's buffer: 0x300 bytes at in_page 0x200 are copied from image bytes 0x200 to 0x4FF.
  PUCHAR image = length == kPage ? buffer : static_cast<PUCHAR>(pass->Buffer);
  if (!KcLoadBlocks(KcDriver.Codec, KcDriver.ChunkPool, &page->Blocks, page->Codec, image)) {
    return KcUndecodablePage(cache, pass, page);
  }
  if (length != kPage) std::memcpy(buffer, image + in_page, length);
  KcBumpUsage(page);
  return STATUS_SUCCESS;
}

// Called under the bin lock. Returns 0 when the cache has taken the write, and KELD_STATUS_PASS
// when the caller's transfer must carry it too, whether or not the page kept the new data.
NTSTATUS KcWriteHit(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG length, ULONG in_page,
                    KeldCachePage* page, UCHAR policy) {
  KcBumpUsage(page);
  if (page->State == PageBusy) {
    return KcQueueWaiter(cache, pass, page, KC_OPERATION_WRITE, buffer, length, in_page, policy);
  }
  PUCHAR image = buffer;
  if (length != kPage) {
    image = static_cast<PUCHAR>(pass->Buffer);
    // Blocks are stored as whole pages, so a short write first decodes the old image and lays its
    // bytes over it.
    if (!KcLoadBlocks(KcDriver.Codec, KcDriver.ChunkPool, &page->Blocks, page->Codec, image)) {
      return KcUndecodablePage(cache, pass, page);
    }
    std::memcpy(image + in_page, buffer, length);
  }
  // Kept from before the store, because the choices below depend on whether the old content was
  // already on the disk.
  const UCHAR was = page->State;
  if (!NT_SUCCESS(KcStoreBlocks(KcDriver.Codec, KcDriver.ChunkPool, image, policy, &page->Blocks, &page->Codec))) {
    KcCount(KcStatistics.WriteThroughBytes, LONG64{length});
    // Freeing the page gives up its key, which the merged image still needs for its write.
    const ULONG low = page->OffsetLow;
    const ULONG high = page->OffsetHigh;
    KcSetPageState(cache, page, PageFree);
    // A whole-page write replaces all the old content, so the caller's own transfer is enough and
    // the page can stay free.
    if (length == kPage) {
      // The page's acknowledged data now rides on this transfer.
      KcCountPageWrite(cache, pass);
      return KELD_STATUS_PASS;
    }
    // No room for the merged page: it goes to the disk whole before the caller completes.
    page->OffsetLow = low;
    page->OffsetHigh = high;
    KcSetPageState(cache, page, PageBusy);
    return KcWriteThroughImage(cache, pass, page, image);
  }
  KcCount(KcStatistics.WriteHitBytes, LONG64{length});
  if (policy & KELD_POLICY_WRITE_BACK) {
    KcSetPageState(cache, page, PageDirty);
    return STATUS_SUCCESS;
  }
  // The transfer carries only this piece. Marking the page Clean would let the rest of its
  // unwritten data be dropped.
  if (length != kPage && was == PageDirty) {
    // The piece stays in the Dirty page and also goes to the disk: a write-through
    // request is on the disk when it completes.
    return KELD_STATUS_PASS;
  }
  // A Dirty page's acknowledged data now rides on this transfer (the page is Clean with
  // the new image): a flush waits for it as for the cache's own writes.
  if (was == PageDirty) KcCountPageWrite(cache, pass);
  // Clean holds in both cases that get here: a whole page goes out complete, and a short piece
  // went into a page that already matched the disk.
  KcSetPageState(cache, page, PageClean);
  return KELD_STATUS_PASS;
}

// Sends the extent on the record's own IRP, with a partial MDL over the caller's locked pages.
// Once sent, the record belongs to the completion routine.
NTSTATUS KcSendPassThrough(KeldPageCache* cache, KeldIoRequest* record, UCHAR operation,
                           PIO_COMPLETION_ROUTINE completion) {
  if (record->ExtentLength == 0) return STATUS_UNSUCCESSFUL;
  PIRP caller = record->CallerRequest;
  // The extent may begin in the middle of the caller's buffer: if the first 0x200 bytes were
  // served from the cache, the MDL starts 0x200 bytes in.
  PUCHAR start = static_cast<PUCHAR>(MmGetMdlVirtualAddress(caller->MdlAddress)) + record->ExtentBufferOffset;
  PMDL partial = IoAllocateMdl(start, record->ExtentLength, FALSE, FALSE, nullptr);
  if (!partial) {
    KcFailCaller(record, STATUS_INSUFFICIENT_RESOURCES);
    // The counter has not been raised for this transfer, so only the record is dropped; the loop's
    // hold still completes the caller with the failure.
    DropPassRecord(cache, record, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  IoBuildPartialMdl(caller->MdlAddress, partial, start, record->ExtentLength);
  record->PartialMdl = partial;
  PIRP own = record->Irp;
  // Reinitializes the IRP, so it has to come before the fields set below.
  IoReuseIrp(own, STATUS_SUCCESS);
  own->MdlAddress = partial;
  own->IoStatus.Status = STATUS_SUCCESS;
  own->IoStatus.Information = 0;
  own->UserBuffer = nullptr;
  own->Tail.Overlay.Thread = caller->Tail.Overlay.Thread;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(own);
  *next = IO_STACK_LOCATION{};
  next->MajorFunction = operation;
  next->Parameters.Read.Length = record->ExtentLength;
  next->Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(record->ExtentDiskOffset);
  // Passes the caller's flags on, so a write-through request stays one at the lower device.
  next->Flags = IoGetCurrentIrpStackLocation(caller)->Flags;
  next->DeviceObject = record->DiskExtension->LowerDevice;
  IoSetCompletionRoutine(own, completion, record, TRUE, TRUE, TRUE);
  if (operation == KC_OPERATION_READ) {
    // A write in flight now may land after this read took the old data.
    const LONG issued = KcRead(cache->PassWritesIssued);
    record->WriteMark = KcRead(cache->PassWritesInFlight) == 0 ? issued : -1;
  }
  // Raised before the call, because the completion can run before IofCallDriver returns.
  InterlockedIncrement(record->PendingCounter);
  return IofCallDriver(record->DiskExtension->LowerDevice, own);
}

NTSTATUS KcPassThroughDone(PDEVICE_OBJECT, PIRP own, PVOID context) {
  auto* record = static_cast<KeldIoRequest*>(context);
  KeldPageCache* cache = KcDriver.Cache;
  if (!NT_SUCCESS(own->IoStatus.Status)) return KcPassThroughFailed(cache, own, record);
  // Must come before the caller is completed: the extent points into the caller's mapped buffer,
  // which is gone after that.
  if (!(record->DiskExtension->Characteristics & kNeverCached)) KcPopulateFromTransfer(cache, record);
  IoFreeMdl(record->PartialMdl);
  record->PartialMdl = nullptr;
  // Copied out because DropPassRecord returns the record to the pool.
  volatile LONG* pending = record->PendingCounter;
  PIRP caller = record->CallerRequest;
  DropPassRecord(cache, record, STATUS_SUCCESS);
  KcFinishPiece(cache, pending, caller);
  // Stops the I/O manager from processing the IRP further; it belongs to the record, which is
  // already back in the pool.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Fails the parked writers and the caller, then frees a Busy page at the start of the extent if
// this record owns it. Other reserved pages are released by DropPassRecord with the failed status.
NTSTATUS KcPassThroughFailed(KeldPageCache* cache, PIRP own, KeldIoRequest* record) {
  const NTSTATUS status = own->IoStatus.Status;
  KcFinishDeferred(cache, record, status);
  KcFailCaller(record, status);
  const ULONG64 start = record->ExtentDiskOffset;
  const ULONG bin = KcBinOf(KcLow(start));
  KcLockBin(cache, bin);
  KeldCachePage* page = KcLookupPage(cache, KcLow(start), KcHigh(start), record->Disk);
  // Only the page this record filled or held: its waiters never see unread data.
  if (page && page->State == PageBusy && (page == record->Page || page == record->ReservedAligned)) {
    KcFailWaiters(cache, page, status);
    // Cleared so that DropPassRecord does not release the same page a second time.
    if (page == record->ReservedAligned) record->ReservedAligned = nullptr;
    KcSetPageState(cache, page, PageFree);
  }
  KcUnlockBin(cache, bin);
  if (record->PartialMdl) {
    IoFreeMdl(record->PartialMdl);
    record->PartialMdl = nullptr;
  }
  volatile LONG* pending = record->PendingCounter;
  PIRP caller = record->CallerRequest;
  DropPassRecord(cache, record, status);
  KcFinishPiece(cache, pending, caller);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void KcReleaseReservedPage(KeldPageCache* cache, KeldCachePage* page) {
  KcReleaseReservedPage(cache, page, STATUS_SUCCESS);
}

// Inserts the whole pages of a finished read into the cache. It is best effort: a page that cannot
// be claimed or stored is skipped, and the caller still gets its data.
void KcPopulateFromTransfer(KeldPageCache* cache, KeldIoRequest* record) {
  const UCHAR policy = record->Policy;
  if (!cache->CachingEnabled || !(policy & KELD_POLICY_INSERT_PASSED_READ) || (policy & KELD_POLICY_NOT_CACHED) ||
      record->ExtentLength == 0 || record->Operation != KC_OPERATION_READ) {
    return;
  }
  if (record->WriteMark < 0) return;
  const USHORT slot = record->Disk;
  ULONG done = 0;
  while (done < record->ExtentLength) {
    const ULONG64 at = record->ExtentDiskOffset + done;
    const ULONG piece = std::min<ULONG>(kPage - static_cast<ULONG>(at % kPage), record->ExtentLength - done);
    // Short pieces at the ends are skipped, since a page needs all its bytes. A read of 0x1400
    // bytes at 0xE00 can insert only page 0x1000, from 0x200 bytes into the extent.
    if (piece == kPage) {
      const ULONG bin = KcBinOf(KcLow(at));
      KcLockBin(cache, bin);
      // Data read while a write passed by may be older than that write.
      if (record->WriteMark == KcRead(cache->PassWritesIssued) && !KcLookupPage(cache, KcLow(at), KcHigh(at), slot)) {
        KeldCachePage* page = KcClaimPage(cache, KcLow(at), KcHigh(at), slot, record->CallerRequest);
        if (page && KcStorePage(cache, KC_OPERATION_READ, record->ExtentBuffer + done, page, policy) == 0) {
          KcCount(KcStatistics.InsertedReadBytes, LONG64{kPage});
        }
      }
      KcUnlockBin(cache, bin);
    }
    done += piece;
  }
}
