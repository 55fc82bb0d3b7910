// The cache's page-sized I/O on its own records: fills of a partial read, merges of a
// partial write, waiters parked on a Busy page and served in arrival order when its I/O
// completes, and write-through of a page image the cache cannot keep.
#pragma once

#include "keld/drivers/cache/irp_pool.h"
#include "platform/ksim/kernel.h"

struct KeldPageCache;

// Reads the page at the record's extent disk offset into its buffer (no I/O for an empty extent).
NTSTATUS KcReadRecordPage(KeldPageCache* cache, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion);
// Writes extent-length bytes of the record's buffer; flags carry SL_WRITE_THROUGH when asked.
NTSTATUS KcWriteRecordBuffer(KeldPageCache* cache, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion,
                             UCHAR flags = 0);
// Under the page's bin lock: serves every waiter from `image`, applying writes to it;
// the number of writes applied. A write-through writer is parked on `owner`'s deferred
// list, to complete when owner's write of the image has (owner must then write it).
ULONG KcDrainWaiters(KeldPageCache* cache, KeldCachePage* page, PUCHAR image, KeldIoRequest* owner = nullptr);
// Completes the writers parked on the record, failed with `status` unless it is a success.
void KcFinishDeferred(KeldPageCache* cache, KeldIoRequest* record, NTSTATUS status);
// Under the lock, a Busy page whose image goes out: the page keeps it as its content
// (none when there is no room), so readers are served meanwhile.
void KcHoldImage(KeldPageCache* cache, KeldCachePage* page, const UCHAR* image, ULONG policy);
// The location flags of the record's page write: the caller's SL_WRITE_THROUGH, and
// always when it carries parked writers.
UCHAR KcPageWriteFlags(const KeldIoRequest* record);
// Under the bin's lock: completes every waiter with `status`, information 0.
void KcFailWaiters(KeldPageCache* cache, KeldCachePage* page, NTSTATUS status);
// Under the bin's lock: parks a piece of the pass record's caller on a Busy page; 0, or
// the caller fails with STATUS_INSUFFICIENT_RESOURCES when no record can be had.
NTSTATUS KcQueueWaiter(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page, UCHAR operation,
                       PUCHAR buffer, ULONG length, ULONG in_page, UCHAR policy);
// Under the bin's lock, a page whose content cannot be decoded: a Clean one is freed and
// the piece goes to the disk; otherwise its data is lost and the caller fails.
NTSTATUS KcUndecodablePage(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page);
// Under the bin's lock, a Busy page: writes `image` to its place for the pass record's
// caller, who completes after the write. 0.
NTSTATUS KcWriteThroughImage(KeldPageCache* cache, KeldIoRequest* pass, KeldCachePage* page, const UCHAR* image);
void KcWriteThroughPage(KeldPageCache* cache, KeldIoRequest* source);
// Ends the hold of a page a passing piece kept Busy: frees it, or re-reads it for its first waiter.
void KcReleaseReservedPage(KeldPageCache* cache, KeldCachePage* page, NTSTATUS transfer_status);

IO_COMPLETION_ROUTINE KcFillReadDone;
IO_COMPLETION_ROUTINE KcMergeWriteDone;
IO_COMPLETION_ROUTINE KcWriteThroughDone;

// Under the page's bin lock: the record's write carries data already completed to its
// callers, so it counts among the cache's writes in flight (a flush waits for it).
void KcCountPageWrite(KeldPageCache* cache, KeldIoRequest* record);
// Under the bin's lock: stores a changed image with `policy` (true), or, when it cannot be
// kept, gives the freed page its key back and holds it Busy for a write of the image.
bool KcKeepImage(KeldPageCache* cache, KeldCachePage* page, const UCHAR* image, ULONG policy);
// One loss event for `count` dirty pages of `disk` that could not be kept.
void KcLogLostPages(ULONG count, ULONG disk);
