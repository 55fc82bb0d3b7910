// The open-file record: one per remote file that the engine has open or still holds
// pages of, on the active file list (clcache/files/file_list/). The list makes it from
// its file handle pool and owns its life; the control-record loader fills the geometry.
//
// Guarded by the file's mutex unless a field says otherwise: the three counters of the
// removal rule change with atomic operations from any thread, and the generation is
// read and bumped through std::atomic_ref by the page caches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "clcache/files/gate/access_gate.h"
#include "clcache/files/io/io_layer.h"
#include "core/vq_core.h"

struct VcdeClient;
struct VcdeClientFile;
struct VcdeCursor;
struct VcdePageMap;
struct VcdeRecordLock;

// An exclusive per-file right: its waiters, its owner, the clients whose blocked-by
// link is the owner, and the owner's holds.
struct VcdeFileRight {
  VcdeClient* waiters = nullptr;
  VcdeClient* owner = nullptr;
  VcdeClient* blockers = nullptr;
  uint32_t holdCount = 0;
};

struct VcdeOpenFile {
  static constexpr size_t kNameSize = 260;  // 259 bytes and the terminator
  static constexpr uint32_t kNoServer = 0xFFFFFFFF;
  static constexpr int32_t kNoFcrBuffer = -1;

  uint32_t handle = 0;  // the file pool's; its low 8 bits feed the page hashes
  VcdeOpenFile* bucketNext = nullptr;
  uint32_t nameHash = 0;  // the name's hash before the bucket is taken: compared first
  VcdeOpenFile* listNext = nullptr;
  VcdeOpenFile* listPrevious = nullptr;
  std::atomic<uint32_t> activeAflFlag{0};    // opens made or held, invalidations running
  std::atomic<uint32_t> pageInvalActive{0};  // lookups by server identity running
  uint32_t backgroundRecord = 0;
  VQHANDLE mutex = VQ_NO_HANDLE;  // "vcde::afl <base name> [<handle>]"
  char name[kNameSize] = {};
  uint32_t openCursors = 0;
  VcdeCursor* cursors = nullptr;  // through VcdeCursor::nextOnFile

  // Read from the FCR.
  uint16_t version = 0;     // format word, the owner sign removed
  uint32_t pageSize = 0;
  uint32_t unitLength = 0;  // 0x950: the FCR's unit; else the page size
  bool largeFile = false;
  uint32_t reservedBits = 0;

  // Derived (FileGeometry).
  uint32_t unitsPerPage = 0;
  uint32_t pageSizeClass = 0;
  uint32_t allocationPair = 0;    // pages per allocation pair
  uint32_t firstAllocation = 0;   // first allocation offset
  uint32_t secondAllocation = 0;  // second allocation offset
  uint64_t firstAllocationBytes = 0;  // 0x600-0x6FF only
  uint32_t ioRequestLimit = 0;

  // The control record as last loaded (FcrLoad); kept while it is loaded.
  bool fcrApplied = false;
  std::vector<uint8_t> fcr;
  uint32_t fcrChanges = 0;
  uint32_t usageSlots[2] = {0, 0};  // the current FCR slot's usage count, the other's
  int32_t fcrBuffer = kNoFcrBuffer;  // the cached FCR buffer
  uint32_t generation = 0;  // the server's g; a cached page is valid while equal

  uint32_t lastPage = 0;
  uint32_t physicalSegments = 1;
  // Derived (FileSizeLimits); the pages per segment come from the server.
  uint64_t largestPageCount = 0;
  int64_t largestDataPage = 0;  // -1: no data page fits
  uint32_t segmentCount = 0;
  uint64_t largestFileKb = 0;
  uint32_t pagesPerSegment = 1;

  VcdePageMap* pageMap = nullptr;
  uint32_t segmentHandleCount = 0;
  uint32_t* segmentHandles = nullptr;  // 4 at creation

  VcdeAccessGate gate;
  VcdeClient* lockWaiters = nullptr;  // clients waiting for the file's record locks
  VcdeFileRight openRight;

  std::optional<uint32_t> fcrChecksum;  // CRC-32 of its first 512 bytes
  int32_t openMode = 0;                 // the mode now in force
  std::atomic<uint32_t> pageCount{0};   // pages of the file held by the page caches
  uint32_t bucket = 0;                  // its name-hash bucket
  VcdeIoObject io;

  uint32_t changeNumber = 0;  // the server's f
  uint32_t serverValue = 0;
  uint32_t serverSequence = 0;
  uint16_t serverRouted = 0;  // 1 while served through the server engine
  uint32_t server = kNoServer;
  uint32_t serverFileId = kNoServer;
  VcdeFileRight refreshRight;

  // The cache-benefit measure.
  uint32_t bypassThreshold = 0;
  uint64_t benefitLastTick = 0;
  uint64_t benefitSums[2] = {0, 0};
  bool bypass = false;

  // One-element caches of records the file makes and drops often.
  VcdeClientFile* cachedClientFile = nullptr;
  void* cachedSmallRecord = nullptr;  // 60 bytes
  VcdeRecordLock* cachedLock = nullptr;
  void* cachedPageHeader = nullptr;
  void* cachedBufferHeader = nullptr;
  // Further blocks the file owns, freed at removal: 24, 32, 64, 28 and 168 bytes.
  static constexpr uint32_t kOwnedBlockSizes[5] = {24, 32, 64, 28, 168};
  void* ownedBlocks[5] = {};

  uint8_t* decompressionBuffer = nullptr;  // 32,832 bytes

  bool ownerFlag = false;
  uint8_t ownerAccessMode = 0;
  uint8_t ownerCipherKind = 0;
  std::array<uint8_t, 27> ownerData{};
  uint32_t ownerDataLength = 0;  // 9 or 27
  uint8_t modeFrozen = 0;        // not 0: the open mode stays as it is

  VcdeClient* fileLockHolder = nullptr;
  uint32_t openRestriction = 0;  // bit 0: modes -1, -9, -10 share only within a client
  uint64_t stamp = 0;
  uint32_t noticeMark = 0;  // bit 0: touched by a server notice

  // The record locks (clcache/records/locks/).
  VcdeRecordLock** lockHash = nullptr;
  uint32_t lockHashSize = 0;
  uint32_t exclusiveLocks = 0;
  uint32_t multipleLocks = 0;
  uint32_t compatibleLocks = 0;

  VcdeClientFile* clientFiles = nullptr;  // each client's use of the file
};
