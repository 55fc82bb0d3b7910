#include "keld/drivers/cache/placeholders.h"

#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/common/keld_tables.h"

namespace {

constexpr ULONG kTrackedFilesTag = KeldPoolTag("kdFT");
constexpr ULONG kChunkPoolTag = KeldPoolTag("kdBB");
constexpr ULONG kCompressorTag = KeldPoolTag("kdEC");
constexpr ULONG kCacheTag = KeldPoolTag("kdAC");
constexpr ULONG kThreadsTag = KeldPoolTag("kdGB");

template <class Record>
Record* Allocate(ULONG tag, const char* what) {
  auto* record = static_cast<Record*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Record), tag));
  if (!record) {
    if (what) KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, what, sizeof(Record));
    return nullptr;
  }
  *record = Record{};
  return record;
}

}  // namespace

NTSTATUS KcCreateTrackedFileDatabase(PCWSTR, KcTrackedFileDatabase** database) {
  *database = Allocate<KcTrackedFileDatabase>(kTrackedFilesTag, "TfGlobals");
  return *database ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void KcTearDownTrackedFileDatabase(KcTrackedFileDatabase* database) { ExFreePoolWithTag(database, kTrackedFilesTag); }

KcChunkPool* KcCreateChunkPool(ULONG chunk_count, ULONG blocks_per_chunk, ULONG min_free_chunks,
                               ULONG max_free_chunks, KcFastMap* fast_map) {
  KcChunkPool* pool = Allocate<KcChunkPool>(kChunkPoolTag, nullptr);
  if (!pool) return nullptr;
  *pool = {fast_map, chunk_count, blocks_per_chunk, min_free_chunks, max_free_chunks, TRUE};
  return pool;
}

void KcDisableChunkPoolResize(KcChunkPool* pool) { pool->ResizeEnabled = FALSE; }

void KcFreeChunkPool(KcChunkPool* pool) { ExFreePoolWithTag(pool, kChunkPoolTag); }

KcCompressor* KcCreateCompressor() {
  KcCompressor* compressor = Allocate<KcCompressor>(kCompressorTag, "ce");
  if (compressor) compressor->Enabled = 1;
  return compressor;
}

void KcFreeCompressor(KcCompressor* compressor) { ExFreePoolWithTag(compressor, kCompressorTag); }

KeldPageCache* KcCreateCache() {
  KeldPageCache* cache = Allocate<KeldPageCache>(kCacheTag, "cache");
  if (cache) cache->FilterReleased = TRUE;
  return cache;
}

void KcFlushCache(KeldPageCache*) {}

void KcFreeCache(KeldPageCache* cache) { ExFreePoolWithTag(cache, kCacheTag); }

KcBackgroundThreads* KcCreateBackgroundThreads() { return Allocate<KcBackgroundThreads>(kThreadsTag, "Background"); }

void KcStopBackgroundThreads(KcBackgroundThreads* threads) { ExFreePoolWithTag(threads, kThreadsTag); }

NTSTATUS KcConnectFilters() { return STATUS_OBJECT_NAME_NOT_FOUND; }

void KcDisconnectFilters() {}

BOOLEAN KcPauseCaching() { return FALSE; }

NTSTATUS KcHandleControl(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return STATUS_INVALID_DEVICE_REQUEST;
}
