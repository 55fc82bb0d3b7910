/*
 * Grants and refuses record locks by looking them up under one mutex. Read locks are stored twice,
 * by record in records_ and by cursor in cursors_, and the paths that grant or drop one update
 * both. Write locks and kept key values carry only an owner and stay until releaseOwner. A refused
 * caller gets the blocking owner back, hands it to waitFor, and tries again once a release has
 * raised generation_ and woken the waiters.
 */
#include "platform/vcde/store/lock_table.h"

#include <algorithm>
#include <atomic>

namespace vcde::store {

namespace {

std::atomic<int64_t> g_waitLimitMs{0};

}  // namespace

void LockTable::setWaitLimit(std::chrono::milliseconds limit) { g_waitLimitMs.store(limit.count()); }

std::chrono::milliseconds LockTable::waitLimit() { return std::chrono::milliseconds(g_waitLimitMs.load()); }

// The caller holds mutex_. An owner's own locks are skipped, so it can read and write one record
// without blocking itself: with read locks of owners 5 and 7, owner 5 gets 7 back.
LockTable::Owner LockTable::otherHolder(Owner owner, const Record& record) const {
  auto it = records_.find(record);
  if (it == records_.end()) return 0;
  if (it->second.writer != 0 && it->second.writer != owner) return it->second.writer;
  for (const Held& held : it->second.held) {
    if (held.owner != owner) return held.owner;
  }
  return 0;
}

Status LockTable::checkChange(Owner owner, uint32_t file, RecordAddress slot, Owner* blocker) const {
  std::lock_guard lock(mutex_);
  *blocker = otherHolder(owner, {file, slot});
  return *blocker ? kStatusRecordLocked : kStatusSuccess;
}

// Sets the writer without looking at the old one, so checkChange must have succeeded first;
// otherwise another owner's write lock would be overwritten.
void LockTable::lockForWrite(Owner owner, uint32_t file, RecordAddress slot) {
  std::lock_guard lock(mutex_);
  records_[{file, slot}].writer = owner;
}

bool LockTable::slotKept(Owner owner, uint32_t file, RecordAddress slot) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find({file, slot});
  return it != records_.end() && it->second.writer != 0 && it->second.writer != owner;
}

void LockTable::keepValue(Owner owner, uint32_t file, uint32_t keyNumber, std::span<const uint8_t> value) {
  std::lock_guard lock(mutex_);
  values_.push_back({owner, file, keyNumber, std::vector<uint8_t>(value.begin(), value.end())});
}

Status LockTable::checkValue(Owner owner, uint32_t file, uint32_t keyNumber,
                             const std::function<bool(std::span<const uint8_t>)>& collides, Owner* blocker) const {
  std::lock_guard lock(mutex_);
  for (const KeptValue& kept : values_) {
    // The test runs last and with mutex_ held, so it must not call this table: the mutex is not
    // recursive.
    if (kept.owner != owner && kept.file == file && kept.keyNumber == keyNumber && collides(kept.value)) {
      *blocker = kept.owner;
      return kStatusRecordLocked;
    }
  }
  *blocker = 0;
  return kStatusSuccess;
}

Status LockTable::lockRecord(Owner owner, uint64_t cursor, uint32_t file, RecordAddress slot, LockKind kind,
                             Owner* blocker) {
  std::lock_guard lock(mutex_);
  Record record{file, slot};
  auto held = cursors_.find(cursor);
  // An entry with no records left does not fix the kind. releaseSingle can leave such an entry
  // behind, and the cursor may then take multiple locks.
  if (held != cursors_.end() && !held->second.records.empty() && held->second.kind != kind) {
    return kStatusLockKindsMixed;
  }
  *blocker = otherHolder(owner, record);
  if (*blocker) return kStatusRecordLocked;
  CursorLocks& mine = cursors_[cursor];
  mine.kind = kind;
  // Returning here keeps a repeated single lock from being given up and taken again, which would
  // wake the waiters for nothing.
  if (mine.records.count(record)) return kStatusSuccess;
  if (kind == LockKind::kSingle) {
    std::set<Record> old;
    // The previous lock goes only after the new record proved free, so a refused read leaves the
    // cursor with the lock it had.
    old.swap(mine.records);
    for (const Record& r : old) dropHeld(cursor, r);
    if (!old.empty()) released();
  }
  mine.records.insert(record);
  records_[record].held.push_back({owner, cursor});
  return kStatusSuccess;
}

void LockTable::dropHeld(uint64_t cursor, const Record& record) {
  auto it = records_.find(record);
  if (it == records_.end()) return;
  std::erase_if(it->second.held, [&](const Held& h) { return h.cursor == cursor; });
  eraseIfEmpty(it);
}

// Keeps records_ down to records with some lock on them. The iterator may be invalid afterwards.
void LockTable::eraseIfEmpty(std::map<Record, RecordLocks>::iterator it) {
  if (it->second.writer == 0 && it->second.held.empty()) records_.erase(it);
}

void LockTable::releaseSingle(uint64_t cursor, uint32_t file, RecordAddress slot) {
  std::lock_guard lock(mutex_);
  auto mine = cursors_.find(cursor);
  if (mine == cursors_.end() || mine->second.kind != LockKind::kSingle || !mine->second.records.erase({file, slot})) {
    return;
  }
  dropHeld(cursor, {file, slot});
  released();
}

void LockTable::releaseCursor(uint64_t cursor) {
  std::lock_guard lock(mutex_);
  auto mine = cursors_.find(cursor);
  if (mine == cursors_.end()) return;
  for (const Record& r : mine->second.records) dropHeld(cursor, r);
  cursors_.erase(mine);
  released();
}

void LockTable::releaseOwner(Owner owner) {
  std::lock_guard lock(mutex_);
  for (auto it = records_.begin(); it != records_.end();) {
    RecordLocks& locks = it->second;
    if (locks.writer == owner) locks.writer = 0;
    std::erase_if(locks.held, [&](const Held& h) {
      if (h.owner != owner) return false;
      auto mine = cursors_.find(h.cursor);
      if (mine != cursors_.end()) {
        // The cursor's side must shrink along with the record's, or heldKind would go on reporting
        // a lock that is gone.
        mine->second.records.erase(it->first);
        if (mine->second.records.empty()) cursors_.erase(mine);
      }
      return true;
    });
    // Taken before the entry may be erased; erasing from a map leaves iterators to other entries
    // valid.
    auto next = std::next(it);
    eraseIfEmpty(it);
    it = next;
  }
  std::erase_if(values_, [&](const KeptValue& kept) { return kept.owner == owner; });
  released();
}

void LockTable::released() {
  ++generation_;
  changed_.notify_all();
}

Status LockTable::waitFor(Owner waiter, Owner blocker, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Each owner waits for one other at a time, so the waits form chains: one that
  // leads from the blocker back to the waiter would never end.
  for (Owner next = blocker; next != 0;) {
    if (next == waiter) return kStatusDeadlock;
    auto it = waitsFor_.find(next);
    next = it == waitsFor_.end() ? 0 : it->second;
  }
  // Recorded only after the walk found no way back to the waiter, so the chains stay free of
  // cycles and the walk itself ends. If 1 waits for 2 and 2 for 3, then 3 asking to wait for 1
  // visits 1, 2, 3 and is refused.
  waitsFor_[waiter] = blocker;
  uint64_t seen = generation_;
  // Comparing generations filters out spurious wakeups. Any release ends the wait, not just one by
  // the blocker.
  changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
  waitsFor_.erase(waiter);
  return kStatusSuccess;
}

std::optional<LockTable::LockKind> LockTable::heldKind(uint64_t cursor) const {
  std::lock_guard lock(mutex_);
  auto it = cursors_.find(cursor);
  if (it == cursors_.end() || it->second.records.empty()) return std::nullopt;
  return it->second.kind;
}

size_t LockTable::lockCount() const {
  std::lock_guard lock(mutex_);
  size_t count = values_.size();
  // A record with a writer and two read locks counts as 3.
  for (const auto& [record, locks] : records_) count += (locks.writer != 0) + locks.held.size();
  return count;
}

size_t LockTable::waiters() const {
  std::lock_guard lock(mutex_);
  return waitsFor_.size();
}

}  // namespace vcde::store
