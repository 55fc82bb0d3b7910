// KcIrpPool: the IRPs the cache sends its own disk reads and writes with.
//
// 5120 entries are made at start, each an IRP of 8 locations and a 4096-byte non-paged
// buffer with its MDL, so the I/O path takes one with a single locked list operation.
// When the pool is empty, or the request needs more than one page or more locations
// than a pooled IRP has, a caller that allows it gets an extra entry made on demand; at
// most 32 live at a time.
#pragma once

#include "platform/ksim/kernel.h"

struct KeldCachePage;
struct KeldDiskExtension;

constexpr ULONG KC_POOLED_IRPS = 5120;
constexpr ULONG KC_MAX_EXTRA_IRPS = 32;
constexpr CCHAR KC_POOLED_IRP_STACK = 8;

// A request record (tag "kdRI" pooled, "kdR " extra).
struct KeldIoRequest {
  LIST_ENTRY Link;
  PIRP Irp;
  PVOID Buffer;  // tag "kdBI" pooled, "kdB " extra
  ULONG ByteCount;
  BOOLEAN Pooled;
  ULONG_PTR CallerWord;  // the caller's, cleared on every take
  PMDL Mdl;              // the buffer, as non-paged memory
  // The request path's part, prepared by each take for a request.
  UCHAR Operation;                 // 3 read, 4 write, 0xFF unset
  volatile LONG* PendingCounter;   // the caller's pending pieces, or null
  PIRP CallerRequest;              // null for the cache's own writes
  ULONG ExtentLength;
  ULONG ExtentBufferOffset;        // within the caller's transfer, or within the page
  PUCHAR ExtentBuffer;             // the caller's data of the extent
  ULONG64 ExtentDiskOffset;
  UCHAR Policy;
  USHORT Disk;
  KeldDiskExtension* DiskExtension;
  KeldCachePage* Page;
  KeldCachePage* ReservedAligned;
  KeldCachePage* ReservedUnaligned;
  PMDL PartialMdl;                 // over the caller's buffer, while a pass-through is out
  KeldIoRequest* PageWrite;        // a page write made under a bin's lock, sent after it
  LONG WriteMark;                  // a passing read's count of writes sent, or -1: insert nothing
  LONG PassWrites;                 // write pieces this record carries past the cache
  LIST_ENTRY Deferred;             // write-through waiters whose data this record's write carries
  BOOLEAN CountedInFlight;         // its page write is counted among the cache's writes in flight
  BOOLEAN LostPage;                // a Dirty page found undecodable under a bin's lock, logged after it
};

// Tag "kdCI".
struct KcIrpPool {
  LIST_ENTRY Free;  // oldest given back first
  KSPIN_LOCK Lock;
  volatile LONG ExtraAlive;
  ULONG PooledCount;
};

KcIrpPool* KcCreateIrpPool();
// Waits, in 100 ms steps, until every pooled entry is back.
void KcFreeIrpPool(KcIrpPool* pool);
// An entry for the request whose block key is (key_low, key_high), with `pages` pages
// of buffer, or null.
KeldIoRequest* KcGetIrp(KcIrpPool* pool, ULONG key_low, ULONG key_high, ULONG reserved, BOOLEAN extra_allowed,
                        ULONG pages);
void KcPutIrp(KcIrpPool* pool, KeldIoRequest* entry);
// The byte offset (the key without its top 12 bits) and the disk number (the top 12).
ULONG64 KcSplitBlockKey(ULONG64 key, ULONG* disk);
