// The record lock table: each open file keeps a hash of the record locks its clients
// hold (made on the file's first lock, freed at its last close). A lock belongs to a
// cursor (a single lock) or to the client's multiple-lock set on the file; taking one
// checks the file-level lock holder and the other clients' locks and, when another
// client is in the way, registers it as blocking, runs the lock deadlock test and
// queues the requester through the lock-wait admission (77, or 84 for a no-wait
// request). Releasing a lock wakes whoever waits for it.
//
// The caller holds the file's mutex. Blocking registration and deadlock tests run
// under the blocking-client mutex; the per-client and engine-wide lock counts are
// atomics, read by other threads without the file's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/vq_core.h"

class VcdeClients;
struct VcdeClient;
struct VcdeClientFile;
struct VcdeOpenFile;
struct VcdeRequestFrame;

struct VcdeRecordLock {
  VcdeOpenFile* file;
  uint32_t record;
  VcdeRecordLock* slotNext;     // null ends the slot
  VcdeRecordLock* ownerNext;    // kNoRecordLock ends the owner's list
  uint32_t cursorHandle;        // kNoLockCursor for a multiple lock
  VcdeClient* owner;
  VcdeRecordLock** ownerList;   // the cursor's or the client-file record's list
  VcdeClient* waiters;
  uint32_t flags;
};

inline VcdeRecordLock* const kNoRecordLock = reinterpret_cast<VcdeRecordLock*>(~uintptr_t(0));
inline constexpr uint32_t kNoLockCursor = 0xFFFFFFFF;
inline constexpr uint32_t kLockCompatible = 0x4;  // does not conflict with another compatible lock
inline constexpr uint32_t kLockSingle = 0xFF;     // low byte not 0: a cursor's single lock
inline constexpr uint16_t kLockNoEntry = 100;
inline constexpr uint16_t kLockNoHash = 101;

// Blocking kinds of the blocking details.
inline constexpr uint32_t kLockBlockingFile = 18, kLockBlockingEntry = 65, kLockBlockingFlaggedEntry = 66;
// The wait type of a client waiting for the file's record locks.
inline constexpr uint32_t kLockWaitFile = 3;

// Slots of every file's lock hash for a level-1 cache of `level1Kb` KB: the largest
// prime not above level1Kb x 100 / 16,381, and 7 when that is 10 or less.
uint32_t LockHashSlots(uint32_t level1Kb);

// The engine's part of the lock table, made at start from the level-1 size (setting
// 1100).
class VcdeLockTable {
 public:
  VcdeLockTable(VcdeClients& clients, uint32_t level1Kb);
  ~VcdeLockTable();
  VcdeLockTable(const VcdeLockTable&) = delete;
  VcdeLockTable& operator=(const VcdeLockTable&) = delete;

  bool ready() const { return blockingMutex != VQ_NO_HANDLE; }

  VcdeClients& clients;
  const uint32_t hashSize;
  uint32_t entryTag = 0;
  VQHANDLE blockingMutex = VQ_NO_HANDLE;  // "vcde::BlockingClient list mutex"
  std::atomic<uint32_t> singleLocks{0};   // engine-wide
  std::atomic<bool> failHash{false};      // test seams: the hash or an entry cannot be made
  std::atomic<bool> failEntry{false};

  // A client's locks held (exclusive and multiple) and its single locks, by client
  // number.
  std::atomic<uint32_t>& locksOf(const VcdeClient* client) const;
  std::atomic<uint32_t>& singleLocksOf(const VcdeClient* client) const;

 private:
  std::unique_ptr<std::atomic<uint32_t>[]> locks_;  // by client number
  std::unique_ptr<std::atomic<uint32_t>[]> singles_;
};

// The file's lock hash: 0, or 101.
uint16_t LockTableCreate(VcdeLockTable& table, VcdeOpenFile& file);
// Frees the hash (the file's last close); the entries are gone by then.
void LockTableFree(VcdeOpenFile& file);
// A zeroed entry through the file's one-element cache, or null.
VcdeRecordLock* LockEntryAlloc(VcdeLockTable& table, VcdeOpenFile& file);
void LockEntryFree(VcdeLockTable& table, VcdeOpenFile& file, VcdeRecordLock* entry);

// A lock of `record` for the frame's client on the frame's open file (its client-file
// record is the frame's file work record): 0, 100, 78, or the admission's 77 or 84.
//
// Kept as designed and pinned by the tests: with no file lock held, a request without
// the compatible flag whose client-file record holds fewer of the file's counted
// locks (exclusive and compatible) than the file as a whole waits on the file,
// whichever records the others hold: record locks become file-wide for it. Only files
// that are not server-routed take this path; their locks are the engine's own.
uint16_t LockRecord(VcdeLockTable& table, VcdeRequestFrame& frame, uint32_t record, uint32_t flags);
// 0 (made, or already held through the same cursor), 100, 101, 78, 77 or 84.
uint16_t LockInsert(VcdeLockTable& table, VcdeRequestFrame& frame, uint32_t record, uint32_t cursorHandle,
                    uint32_t flags);
// Takes the entry out of the hash and its owner's list, lowers the counts it raised
// and wakes its waiters (and the file's when the owner's last lock of that kind went).
void LockRelease(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeRecordLock* entry);
// Releases every lock of the list (a cursor's or a client-file record's).
void LockReleaseList(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeRecordLock** list);
