// The cache's read and write entries: a caller's request is cut into pieces of one page
// each, served from the cache or sent to the disk as coalesced transfers over the
// caller's own buffer, and completed by the cache when its last piece is done.
//
// A caller's request counts its open pieces in the first parameter word of its next
// stack location (a location the cache never sends it with): 1 for the cut itself, one
// more for each transfer or waiter working for it.
#pragma once

#include "keld/drivers/cache/irp_pool.h"
#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

struct KeldPageCache;

// The status a piece answers when it must go to the disk.
constexpr NTSTATUS KELD_STATUS_PASS = NtStatus(0x8000001A);
// The answer that lets the disk filter send the request down itself.
constexpr NTSTATUS KELD_STATUS_REFUSED = NtStatus(0xC0000141);

// STATUS_PENDING when the cache took the request; KELD_STATUS_REFUSED when the caller's
// buffer cannot be mapped and no page of the request's range is cached.
NTSTATUS KcQueueRequest(KeldDiskExtension* disk, PIRP irp, UCHAR policy);
NTSTATUS KcCachePiece(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG offset_low, ULONG offset_high,
                      ULONG length, UCHAR operation, UCHAR policy);
// Under the bin's lock.
NTSTATUS KcReadHit(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG length, ULONG in_page,
                   KeldCachePage* page, UCHAR policy);
NTSTATUS KcWriteHit(KeldPageCache* cache, KeldIoRequest* pass, PUCHAR buffer, ULONG length, ULONG in_page,
                    KeldCachePage* page, UCHAR policy);
// A prepared record, or null. Only at PASSIVE does it wait for the throttle.
KeldIoRequest* KcNewRequestRecord(KeldPageCache* cache, PIRP caller, KeldDiskExtension* disk,
                                  volatile LONG* pending, UCHAR policy);
void KcAddExtent(KeldIoRequest* record, ULONG length, ULONG buffer_offset, PUCHAR buffer, ULONG64 disk_offset);
NTSTATUS KcSendPassThrough(KeldPageCache* cache, KeldIoRequest* record, UCHAR operation,
                           PIO_COMPLETION_ROUTINE completion);
IO_COMPLETION_ROUTINE KcPassThroughDone;
NTSTATUS KcPassThroughFailed(KeldPageCache* cache, PIRP own, KeldIoRequest* record);
void KcReleaseReservedPage(KeldPageCache* cache, KeldCachePage* page);
void KcPopulateFromTransfer(KeldPageCache* cache, KeldIoRequest* record);

// Fails the caller's request of `record` with `status` (information 0), keeping the first failure.
void KcFailCaller(KeldIoRequest* record, NTSTATUS status);
// Drops one of the caller's pending pieces; the last completes the request.
void KcFinishPiece(KeldPageCache* cache, volatile LONG* pending, PIRP caller);
void KcFreeRecord(KeldIoRequest* record);
// The page-aligned 64-bit offset's two words.
inline ULONG KcLow(ULONG64 offset) { return static_cast<ULONG>(offset); }
inline ULONG KcHigh(ULONG64 offset) { return static_cast<ULONG>(offset >> 32); }
