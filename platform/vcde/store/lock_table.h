// LockTable: the engine's record locks, by file and slot, and the waits for them.
//
// An owner is a session (its serial, never 0). Per record of a file it keeps:
// - the write lock of the transaction that changed, inserted or deleted it, until that
//   transaction ends; a deleted record's slot stays its owner's meanwhile, so no other
//   session's insert takes it;
// - the record locks that reads with a lock bias took, each for one cursor: a cursor
//   holds one single lock (taking another gives the old one up) or any number of
//   multiple locks, never both (kStatusLockKindsMixed).
// Per file it also keeps the values of unique keys that a transaction freed (by a
// delete or an update), so that an abort can always put them back.
//
// Another owner's write lock or record lock on a record answers kStatusRecordLocked
// to a write and to a lock-taking read; the values and slots kept answer it to
// another owner's insert or update. Nothing here waits but waitFor, which an owner
// calls with no file's mutex held, after a refusal, naming the owner in its way: it
// returns when that owner (or anyone) releases something, and answers kStatusDeadlock
// at once when the wait would close a cycle of owners waiting for each other.
//
// Thread-safe: one mutex guards everything; it is a leaf (nothing else is locked
// under it), so a file's record call may ask the table while it holds the file's
// mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::store {

class LockTable {
 public:
  using Owner = uint64_t;
  using Clock = std::chrono::steady_clock;

  enum class LockKind : uint8_t { kSingle, kMultiple };

  // The engine-wide bound of every lock wait (`set lock-wait-ms`); 0, the default,
  // answers a conflict at once.
  static void setWaitLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds waitLimit();

  // Writes. checkChange: kStatusRecordLocked, with `*blocker`, when another owner
  // holds a write or record lock on the record. lockForWrite: `owner` write-locks it
  // (a transaction's change, kept until releaseOwner).
  Status checkChange(Owner owner, uint32_t file, RecordAddress slot, Owner* blocker) const;
  void lockForWrite(Owner owner, uint32_t file, RecordAddress slot);
  // Whether another owner keeps the free slot (a record its transaction deleted).
  bool slotKept(Owner owner, uint32_t file, RecordAddress slot) const;
  // Values of unique keys: kept by `owner` until releaseOwner; another owner taking
  // one answers kStatusRecordLocked with `*blocker`.
  void keepValue(Owner owner, uint32_t file, uint32_t keyNumber, std::span<const uint8_t> value);
  // `collides` is the key's uniqueness test against a kept value.
  Status checkValue(Owner owner, uint32_t file, uint32_t keyNumber,
                    const std::function<bool(std::span<const uint8_t>)>& collides, Owner* blocker) const;

  // A read's record lock for `cursor`: kStatusSuccess (also when it holds it),
  // kStatusLockKindsMixed, or kStatusRecordLocked with `*blocker`. A single lock
  // taken gives up the cursor's previous one.
  Status lockRecord(Owner owner, uint64_t cursor, uint32_t file, RecordAddress slot, LockKind kind, Owner* blocker);
  // Gives up the cursor's single lock when it is on that record (its update or
  // delete); the cursor's locks (its close); everything an owner holds (the end of
  // its transaction, or of the session). Each wakes the waiting owners.
  void releaseSingle(uint64_t cursor, uint32_t file, RecordAddress slot);
  void releaseCursor(uint64_t cursor);
  void releaseOwner(Owner owner);

  // Waits until something is released or `deadline` passes, then kStatusSuccess: the
  // caller tries once more (a release just before the wait began is not missed so)
  // and answers kStatusRecordLocked when refused past the deadline. kStatusDeadlock
  // at once when `blocker` waits (directly or through others) for `waiter`.
  Status waitFor(Owner waiter, Owner blocker, Clock::time_point deadline);

  // What the table holds (locks and kept values) and how many owners wait: for tests.
  size_t lockCount() const;
  size_t waiters() const;
  // The kind of the record locks `cursor` holds; nothing while it holds none.
  std::optional<LockKind> heldKind(uint64_t cursor) const;

 private:
  using Record = std::pair<uint32_t, RecordAddress>;
  struct Held {
    Owner owner;
    uint64_t cursor;
  };
  struct RecordLocks {
    Owner writer = 0;
    std::vector<Held> held;  // record locks of reads
  };
  struct CursorLocks {
    LockKind kind = LockKind::kSingle;
    std::set<Record> records;
  };
  struct KeptValue {
    Owner owner;
    uint32_t file;
    uint32_t keyNumber;
    std::vector<uint8_t> value;
  };

  // Another owner's lock on the record, or 0.
  Owner otherHolder(Owner owner, const Record& record) const;
  void dropHeld(uint64_t cursor, const Record& record);
  void eraseIfEmpty(std::map<Record, RecordLocks>::iterator it);
  void released();  // caller holds mutex_

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;                    // guarded by mutex_: counts releases
  std::map<Record, RecordLocks> records_;      // guarded by mutex_
  std::map<uint64_t, CursorLocks> cursors_;    // guarded by mutex_
  std::vector<KeptValue> values_;              // guarded by mutex_
  std::map<Owner, Owner> waitsFor_;            // guarded by mutex_
};

}  // namespace vcde::store
