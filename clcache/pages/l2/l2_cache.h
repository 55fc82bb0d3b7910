// The level-2 cache: clean pages that the level 1 evicts, kept as chains of fixed
// elements (`Dce`, 512 data bytes each) from an acre pool, compressed when that pays.
// It is exclusive: a page lives in the level 1 (with a buffer) or here, never both.
// A level-1 miss claims the page here and loads it back into a fresh level-1 buffer,
// and it leaves the level 2. "L2 Check Usage Thread" (l2_usage_thread.h) raises or
// cuts the pool's limit by free memory and the engine's own use.
//
// Process-wide state behind free functions. Locks: "vcde::L2 cache mutex" guards the
// hash, the list, the entries, the compression buffer and the pool; "vcde::L2 usage
// check mutex" the signal and the gate's opening. L2Store is entered with the
// engine's cache-domain mutex held: it takes the level-2 mutex, lets the domain go,
// and takes the domain again after the level-2 mutex. Page headers are released after
// the level-2 mutex is let go. L2Start and L2Stop/L2Release are not concurrent with
// anything else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clcache/pages/page_headers.h"

class CL1Cache;
class EngineClock;
class L2PageCodec;
class PageCacheHost;
class VcdeEngineSettings;
class VcdeMemoryTags;
class CVQCachePool;
struct VcdeRequestFrame;

// One element of the level-2 pool.
struct Dce {
  Lch* owner;  // the page whose image it holds; null once reclaimed
  Dce* previous;
  Dce* next;  // of the same page's chain; null at its end
  Dce* listPrevious;  // towards the head of the list (first elements only)
  Dce* listNext;      // towards the tail
  uint32_t storedLength;
  uint32_t pageLength;
  uint32_t sizeClass;
  uint16_t unused;
  uint8_t index;
  uint8_t count;
  uint8_t data[512];
};
static_assert(offsetof(Dce, data) == 56 && sizeof(Dce) == 568);

// The memory figures the level 2 sizes itself by, read each time.
class L2MemoryFigures {
 public:
  virtual ~L2MemoryFigures() = default;
  virtual uint64_t freeMemory() = 0;
  virtual uint64_t availableMemory() = 0;
  virtual uint64_t totalMemory() = 0;
};

struct L2Environment {
  PageCacheHost* host = nullptr;
  CL1Cache* level1 = nullptr;
  VcdeMemoryTags* tags = nullptr;
  EngineClock* clock = nullptr;
  L2PageCodec* codec = nullptr;  // null: no page-compression component
  L2MemoryFigures* figures = nullptr;
  const VcdeEngineSettings* settings = nullptr;  // 1010, 1014, 1024, 1100
  bool pageCompression = true;                   // the engine's page-compression switch
};

inline constexpr uint16_t kL2Reclaimed = 0xFF34;
inline constexpr uint32_t kL2GrowthStep = 3000;   // elements per acre
inline constexpr uint64_t kL2LimitFloor = 1024;

// 0; 101 when the pool, hash, list or compression buffer cannot be made; 1021 when the
// usage thread cannot start (message 2116). Any failure leaves the level 2 off.
uint16_t L2Start(uint32_t slots, const L2Environment& environment);
// Stops and joins the usage thread.
void L2Stop();
// Gives every element, the hash and the buffers back.
void L2Release();
// Minimum free memory, ceiling; off with limit 0 (message 2120) when free memory is not
// above the minimum.
void L2SetCeiling();

// 1 when the page went into the level 2, 0 when it was dropped; the level-1 buffer is
// released either way. Called with the cache-domain mutex held, for a clean, current
// page whose buffer holds memory.
int L2Store(VcdeRequestFrame* frame, Lch* header);
// The current header of (file, page) or null; claims and counts nothing.
void L2Find(VcdeRequestFrame* frame, CachedFile* file, uint32_t page, Lch** out);
// As L2Find, and a found header is claimed (a header claimed already is a miss).
void L2Claim(VcdeRequestFrame* frame, CachedFile* file, uint32_t page, Lch** out);
// Loads a claimed page into its bound buffer and puts the header back into the level-1
// hash: 0, or kL2Reclaimed when its elements were reclaimed meanwhile (or its image
// cannot be inflated): read the page as on a miss.
uint16_t L2Load(VcdeRequestFrame* frame, Lch* header);
// Takes the page out of the level 2 and releases its header.
void L2Discard(Lch* header);
// The pool's evict operation while it shrinks (under the level-2 mutex).
int32_t L2OnEvict(CVQCachePool* pool, void** elements, uint32_t n);
void L2SetLimit(uint64_t bytes);
// Pool bytes in use x 100 / limit; 100 above the limit; 0 when either is 0.
uint32_t L2UsagePercentOf(uint64_t used, uint64_t limit);
uint32_t L2UsagePercent();

void BindHeader(Lch* header, Pch* buffer);
void UnbindHeader(Lch* header, Pch* buffer);
// Frees the header, lowers the page counts and removes the file when nothing uses it.
void L2DropHeader(Lch* header);

// The usage thread's wake-up after a refused store (a growth signal unless the pool
// ran out of memory).
void L2Signal(bool notOutOfMemory);

bool L2IsOn();
bool L2HasStored();
uint64_t L2Limit();
uint64_t L2Ceiling();
uint32_t L2EntryCount();
uint64_t L2PoolBytesInUse();
// Bytes of one acre of the pool (0 without a pool).
uint32_t L2AcreBytes();
