// The client table: the bucket heads over client identities, the list of all client
// records, the client pool and the locks that guard them. One per engine, made at engine
// start and torn down after every client has gone.
//
// Lock order: listMutex ("vcde::ClientList.Mutex") before a record's own mutex, never
// the reverse; waitingForMutex ("vcde::InternalWaitingFor List Mutex") guards blocked-by
// links and blocker lists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "clcache/request/client_record.h"
#include "clcache/request/engine_state.h"
#include "core/vq_core.h"

class CVQHandlePool;
class EngineClock;
class VcdeMemoryTags;
struct VcdeCursor;
struct VcdeRequestFrame;

// Sizes no setting gives: client numbers are 16-bit, and the run-time hash size.
inline constexpr uint32_t kVcdeClientCapacity = 32767;
inline constexpr uint32_t kVcdeClientBuckets = 16381;
inline constexpr uint32_t kVcdeDeadlockDepth = 64;

// The parts of the client and file table block, in bytes or counts.
struct VcdeTableBlockSizes {
  uint64_t headSize;
  uint64_t backgroundSlots;  // the block holds backgroundSlots + 2 records
  uint64_t backgroundRecordSize;
  uint64_t extraAreaSize;
  bool extraFeatureA, extraFeatureB;  // either one needs one extra area
  bool extraFeatureC;                 // needs one more
  uint64_t clientBuckets, fileBuckets;
};
// The block's size into *size: 0, or 1 when any sum or product reaches 2^32 - 16.
int VcdeSizeClientFileTable(const VcdeTableBlockSizes& parts, uint32_t* size);
// Every bucket empty.
void VcdeClearClientTable(VcdeClient** buckets, uint32_t count);
// CRC-32 of the 16 identity bytes modulo the bucket count.
uint32_t VcdeClientBucket(const uint8_t* identity, uint32_t bucketCount);

// Faults the tests make: the record's mutex or its wait event cannot be made.
struct VcdeClientFaults {
  std::atomic<bool> failMutex{false};
  std::atomic<bool> failWaitEvent{false};
};

// Closes one cursor: bind it to the frame and run operation 1 (the dispatcher fills it).
class VcdeCursorCloser {
 public:
  virtual ~VcdeCursorCloser() = default;
  // Enters the cursor's open file; when the cursor is open and not closing, binds it
  // and runs operation 1; leaves the file. The close unlinks the cursor from its client.
  virtual void closeCursor(VcdeRequestFrame& frame, VcdeCursor& cursor) = 0;
};

// The trace In and Out records of a reset (the request trace fills it).
class VcdeResetTrace {
 public:
  virtual ~VcdeResetTrace() = default;
  virtual void in(VcdeRequestFrame&) {}
  virtual void out(VcdeRequestFrame&) {}
};

class VcdeClients {
 public:
  // Neither `engine`, `clock` nor `tags` is owned; `tags` may be null.
  VcdeClients(VcdeEngineState& engine, EngineClock& clock, VcdeMemoryTags* tags,
              uint32_t bucketCount = kVcdeClientBuckets, uint32_t poolCapacity = kVcdeClientCapacity);
  ~VcdeClients();
  VcdeClients(const VcdeClients&) = delete;
  VcdeClients& operator=(const VcdeClients&) = delete;

  // False when the pool or a lock could not be made.
  bool ready() const { return pool != nullptr && listMutex != VQ_NO_HANDLE && waitingForMutex != VQ_NO_HANDLE; }

  void lockList();
  void unlockList();

  // Wakes the walks that wait for a record (or the engine) to change state.
  void noteStateChange();
  // Yields 64 times, then waits for a state change after `generation`.
  void waitForStateChange(uint32_t round, uint64_t generation);
  uint64_t stateGeneration();

  VcdeEngineState& engine;
  EngineClock& clock;
  VcdeMemoryTags* tags;
  uint32_t memoryTag = 0;
  CVQHandlePool* pool = nullptr;
  VQHANDLE listMutex = VQ_NO_HANDLE;
  VQHANDLE waitingForMutex = VQ_NO_HANDLE;
  const uint32_t capacity;
  uint32_t inUse = 0;  // records taken from the pool, under listMutex
  const uint32_t bucketCount;
  std::vector<VcdeClient*> buckets;
  VcdeClient* first = nullptr;  // all clients, newest first
  VcdeClient* last = nullptr;
  VcdeClientFaults faults;
  VcdeCursorCloser* cursorCloser = nullptr;
  VcdeResetTrace* resetTrace = nullptr;
  VQHANDLE backgroundMutex = VQ_NO_HANDLE;
  std::atomic<int32_t> requestsInFlight{0};
  std::atomic<int32_t> stopsInProgress{0};
  std::atomic<uint32_t> secondSequence{0};
  std::atomic<uint64_t> wakeSignals{0};  // events set by wakers, for diagnostics

 private:
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  uint64_t generation_ = 0;  // guarded by stateMutex_
};
