// KcFastMap: the cache's physical memory and the per-processor mapping windows that
// reach it.
//
// Chunks are lists of physical pages (MDLs), never mapped as a whole: above 4 GB they
// come from a reservation made at the first request (up to MaxPAEMemMB), below from the
// system one at a time. Each processor has 32 windows; a mapping section (begin, up to
// 32 page maps, end) runs at DISPATCH_LEVEL on one processor, and an address it gave is
// valid only until its end.
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG KC_WINDOWS_PER_PROCESSOR = 32;
constexpr ULONG KC_RESERVATION_SLOTS = 2048;

struct KcMappingWindow {
  PKSIM_WINDOW Window;
};

// One processor's windows (tag "kdMF"), and the backing pages (tag "kdAM") the
// windows first pointed at.
struct KcWindowSet {
  KIRQL SavedIrql;
  ULONG SlotCount;
  ULONG NextSlot;
  KcMappingWindow Slots[KC_WINDOWS_PER_PROCESSOR];
  PVOID Backing;
};

// Per processor (one allocation, tag "kdCM").
struct KcProcessorRecord {
  KcWindowSet* Windows;
  // The one-entry cache: the page last mapped.
  PVOID CachedAddress;
  PMDL CachedMdl;
  ULONG CachedPage;
  ULONG_PTR Scratch[2];
};

struct KcReservedChunk {
  LIST_ENTRY FreeLink;
  PMDL Mdl;
  ULONG Size;
  BOOLEAN InUse;
};

// Tag "kdAP".
struct KcFastMap {
  PPHYSICAL_MEMORY_RANGE Ranges;
  ULONG_PTR InstalledPages;
  ULONG64 LowBase;
  ULONG64 LowLength;
  ULONG64 HighBase;
  ULONG64 HighLength;
  KcReservedChunk Reservation[KC_RESERVATION_SLOTS];
  ULONG ReservedCount;
  LIST_ENTRY FreeReserved;  // oldest first
  ERESOURCE Resource;       // guards the reservation
  BOOLEAN ResourceReady;
  BOOLEAN ReservationDone;
  ULONG ProcessorCount;
  KcProcessorRecord* Processors;
  volatile LONG CacheHits;
};

KcFastMap* KcCreateFastMap();
void KcFreeFastMap(KcFastMap* map);
// An MDL of exactly `size` bytes of physical pages, or null.
PMDL KcAllocateChunkMemory(KcFastMap* map, ULONG size);
void KcFreeChunkMemory(KcFastMap* map, PMDL chunk);
void KcBeginMapping(KcFastMap* map);
// The address of byte `offset` of the chunk, valid until KcEndMapping; null once the
// section's 32 windows are used.
PVOID KcMapChunkPage(KcFastMap* map, PMDL chunk, ULONG offset);
void KcEndMapping(KcFastMap* map);
// Paged pool of `size` bytes with `tag`, locked: the buffer, and its MDL in *mdl; null
// (nothing left allocated) on any failure.
PVOID KcAllocateLockedBuffer(SIZE_T size, ULONG tag, PMDL* mdl);
void KcFreeLockedBuffer(PMDL mdl);
