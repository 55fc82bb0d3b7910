// Stand-ins for the subsystems later work builds: the tracked-file database, the chunk
// pool, the compressor, the cache, the background threads, the filter connection and
// the control interface. Each creation makes its subsystem's first allocation with the
// same tag and reports its failure the same way, so every step of the start can fail.
#pragma once

#include "keld/drivers/cache/fast_map.h"
#include "platform/ksim/kernel.h"

struct KcTrackedFileDatabase {
  ULONG SizeKB;
};
struct KcChunkPool {
  KcFastMap* FastMap;
  ULONG ChunkCount;
  ULONG BlocksPerChunk;
  ULONG MinFreeChunks;
  ULONG MaxFreeChunks;
  BOOLEAN ResizeEnabled;
};
struct KcCompressor {
  volatile LONG Enabled;
};
struct KeldPageCache {
  volatile LONG OutstandingRequests;
  BOOLEAN CachingEnabled;
  BOOLEAN FilterReleased;
};
struct KcBackgroundThreads {
  ULONG Count;
};

// STATUS_INSUFFICIENT_RESOURCES (after event "TfGlobals") when its record is refused.
NTSTATUS KcCreateTrackedFileDatabase(PCWSTR key_path, KcTrackedFileDatabase** database);
void KcTearDownTrackedFileDatabase(KcTrackedFileDatabase* database);

KcChunkPool* KcCreateChunkPool(ULONG chunk_count, ULONG blocks_per_chunk, ULONG min_free_chunks,
                               ULONG max_free_chunks, KcFastMap* fast_map);
void KcDisableChunkPoolResize(KcChunkPool* pool);
void KcFreeChunkPool(KcChunkPool* pool);

KcCompressor* KcCreateCompressor();
void KcFreeCompressor(KcCompressor* compressor);

KeldPageCache* KcCreateCache();
// Starts a write-back of every dirty page; the stand-in holds none.
void KcFlushCache(KeldPageCache* cache);
void KcFreeCache(KeldPageCache* cache);

KcBackgroundThreads* KcCreateBackgroundThreads();
void KcStopBackgroundThreads(KcBackgroundThreads* threads);

// No filter exists yet: connecting finds none, so nothing is held or cut off.
NTSTATUS KcConnectFilters();
void KcDisconnectFilters();
BOOLEAN KcPauseCaching();

// Every control code answers STATUS_INVALID_DEVICE_REQUEST with 0 bytes.
NTSTATUS KcHandleControl(PDEVICE_OBJECT device, PIRP irp);
