// Dirty pages to the disk: the write-backs the cache issues on its own records, their
// completions, the four walks of the whole cache (user flush, file flush, purge of a
// disk, and the stop's emptying), and the filter entries that start them.
//
// A write-back that fails keeps its page Dirty with its content, to be tried again by
// later walks; only the walks that must let the data go (emptying, purge) give up on a
// page after three tries in all, and report the loss.
#pragma once

#include "keld/drivers/cache/irp_pool.h"
#include "platform/ksim/kernel.h"

struct KeldPageCache;
struct KeldCachePage;

constexpr ULONG KC_WRITE_BACK_TRIES = 3;

// Under the bin's lock, a Dirty page: the write-back record, prepared and counted in
// flight (the page Busy), to be sent once the lock is dropped; null when no record could
// be had (the page stays Dirty).
// A page whose content cannot be decoded is freed and counted lost instead.
KeldIoRequest* KcStartWriteBack(KeldPageCache* cache, KeldCachePage* page);
void KcSendWriteBack(KeldPageCache* cache, KeldIoRequest* record, PIO_COMPLETION_ROUTINE completion);

void KcFlushAllPages(KeldPageCache* cache);
// STATUS_SUCCESS when every page of the file that was dirty is written, else the first failure.
NTSTATUS KcFlushFilePages(KeldPageCache* cache, ULONG64 file_context);
void KcPurgeDiskPages(KeldPageCache* cache, ULONG disk);
void KcEmptyCache(KeldPageCache* cache);

// Pauses caching around a flush of every dirty page; returns once the writes are issued.
void KcFlushCache(KeldPageCache* cache);
NTSTATUS KcFlushFile(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS KcPurgeDevice(PDEVICE_OBJECT device);

IO_COMPLETION_ROUTINE KcFlushWriteDone;
IO_COMPLETION_ROUTINE KcEvictWriteDone;
IO_COMPLETION_ROUTINE KcRewriteDone;
NTSTATUS KcInternalWriteFailed(KeldPageCache* cache, PIRP own, KeldIoRequest* record);
void KcRewritePage(KeldPageCache* cache, KeldIoRequest* source);
