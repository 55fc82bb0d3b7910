// The two headers that describe a cached page: `Lch`, the page header, and `Pch`, the
// buffer header that owns the page memory. The buffer manager makes and frees them;
// the level-1 and level-2 caches link them into their hashes and lists. Only the
// fields both caches use are here.
//
// Links: kEndOfChain / kEndOfList end a chain or list; null means "not linked".
// Plain data: each field is guarded by the structure that links it; the use count is
// atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/pages/page_file.h"

struct Pch;
struct Dce;

// Page-header flags.
inline constexpr uint16_t kLchCurrent = 0x40;     // cleared when the header is dropped as stale
inline constexpr uint16_t kLchInLevel2 = 0x80;    // its image lives in the level 2
inline constexpr uint16_t kLchCompressed = 0x400;  // the level-2 image is compressed
inline constexpr uint16_t kLchClaimed = 0x800;    // claimed from the level 2, to be loaded

// Buffer-header flags.
inline constexpr uint16_t kPchStale = 0x01;    // stale or not loaded
inline constexpr uint16_t kPchListed = 0x02;   // in a file buffer list, never reclaimed
inline constexpr uint16_t kPchLoading = 0x04;  // being loaded by another request
inline constexpr uint16_t kPchKept = 0x08;     // held out of the level-1 buffer list
inline constexpr uint16_t kPchCheckIdentity = 0x10;
inline constexpr uint16_t kPchInList = 0x80;     // in the level-1 buffer list
inline constexpr uint16_t kPchRefreshed = 0x100;
inline constexpr uint16_t kPchUnitSized = 0x1000;  // sized in file units, stored as it is

// The buffer flags the level 2 keeps while a page is out of the level 1 (saved bits).
inline constexpr uint16_t kSavedRefreshed = 1 << 1;
inline constexpr uint16_t kSavedCheckIdentity = 1 << 2;
inline constexpr uint16_t kSavedUnitSized = 1 << 4;

struct Lch {
  uint32_t pageNumber = 0;
  uint16_t flags = 0;
  uint16_t savedBufferFlags = 0;
  Lch* hashLink = nullptr;  // level-1 or level-2 hash chain (a page is in one of them)
  Pch* buffer = nullptr;
  CachedFile* file = nullptr;
  uint32_t generation = 0;  // the file's generation when the page was read
  uint32_t cleared = 0;     // zeroed when the page leaves the level 1
  uint32_t window[2] = {0, 0};  // validity window of a server-routed page
  void* waiters = nullptr;      // clients waiting for the page (the buffer manager's)
  Dce* elements = nullptr;      // first level-2 element, null when none
  uint32_t level2Slot = 0;
  Lch* trackNext = nullptr;  // the process-wide tracking list (the buffer manager's)
  Lch* trackPrevious = nullptr;
};

struct Pch {
  uint16_t flags = 0;
  std::atomic<int32_t> useCount{0};  // pins; dropped without the cache-domain mutex
  uint8_t sizeClass = 0;  // of its level-1 block
  Lch* page = nullptr;
  Pch* listNext = nullptr;  // level-1 buffer list
  Pch* listPrevious = nullptr;
  void* block = nullptr;     // level-1 memory, 32 << sizeClass bytes
  uint32_t unitCount = 0;    // size in the file's units
  uint32_t pageCount = 0;    // file pages it covers
  uint32_t pageNumber = 0;   // copied from its page header when bound
  uint32_t window[2] = {0, 0};
  Pch* trackNext = nullptr;  // the process-wide tracking list (the buffer manager's)
  Pch* trackPrevious = nullptr;
};

inline Lch* const kEndOfChain = reinterpret_cast<Lch*>(~uintptr_t(0));
inline Pch* const kEndOfList = reinterpret_cast<Pch*>(~uintptr_t(0));
