/*
 * Runs a session's nested transactions over its record files, with one mutex serialising the
 * public calls that use the shared state. A write inside a transaction first records its file in
 * the journal, then hands the caller's function a guard that checks locks and appends the
 * before-image ahead of each change. Levels only remember where the journal stood when they began,
 * so an abort rolls the journal back to that point and an inner end merely forgets it. Once the
 * last level goes, the journal is removed, the files are closed and the session's locks are
 * released.
 */
#include "platform/vcde/server/session_transaction.h"

#include <unistd.h>

#include <cstdio>

#include "platform/vcde/server/engine_log_lines.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr size_t kMaxLevels = 255;
using Clock = store::LockTable::Clock;
using store::UndoJournal;

}  // namespace

std::string undoFolder() { return vqwin::kordb_root() + "/vcde/undo"; }

// An insert or update is undone only while the slot still carries the journaled serial, a delete
// only while the slot's serial is 0. The deleted record returns under its old serial, so earlier
// journal entries naming that serial still match it.
store::Status undoChange(store::RecordFile& file, const UndoJournal::Entry& change) {
  uint64_t serial = file.serialAt(change.slot);
  switch (store::RecordChange(change.kind)) {
    case store::RecordChange::kInsert:
      return serial == change.serial ? file.remove(change.slot) : store::kStatusSuccess;
    case store::RecordChange::kUpdate:
      return serial == change.serial ? file.update(change.slot, change.bytes, -1, nullptr) : store::kStatusSuccess;
    case store::RecordChange::kDelete:
      return serial == 0 ? file.restore(change.slot, change.serial, change.bytes) : store::kStatusSuccess;
  }
  return store::kStatusSuccess;
}

// The checks and the journal of one write, for one call of the file.
class SessionTransaction::Guard final : public store::WriteGuard {
 public:
  Guard(store::LockTable& locks, uint32_t owner, uint32_t file, UndoJournal* journal, uint32_t number)
      : locks_(locks), owner_(owner), file_(file), journal_(journal), number_(number) {}

  bool slotAvailable(store::RecordAddress slot) override { return !locks_.slotKept(owner_, file_, slot); }
  store::Status admitValue(uint32_t keyNumber, const Collides& collides) override {
    return locks_.checkValue(owner_, file_, keyNumber, collides, &blocker);
  }
  store::Status admitChange(store::RecordAddress slot) override {
    return locks_.checkChange(owner_, file_, slot, &blocker);
  }
  bool wantsBeforeImage() const override { return journal_ != nullptr; }
  store::Status beforeChange(store::RecordChange change, store::RecordAddress slot, uint64_t serial,
                             std::span<const uint8_t> image) override {
    if (!journal_) return store::kStatusSuccess;
    UndoJournal::Entry entry{uint8_t(change), number_, slot, serial, std::vector<uint8_t>(image.begin(), image.end())};
    if (store::Status s = journal_->append(entry); s != store::kStatusSuccess) return s;
    // Locked only after the append succeeded: a failed append refuses the change and takes no lock
    // here.
    locks_.lockForWrite(owner_, file_, slot);
    return store::kStatusSuccess;
  }
  void released(uint32_t keyNumber, std::span<const uint8_t> value) override {
    // The freed value stays reserved for this session because an abort may have to put it back;
    // outside a transaction there is no abort to provide for.
    if (journal_) locks_.keepValue(owner_, file_, keyNumber, value);
  }

  store::LockTable::Owner blocker = 0;  // who refused the write last

 private:
  store::LockTable& locks_;
  const uint32_t owner_;
  const uint32_t file_;
  UndoJournal* const journal_;  // null outside a transaction
  const uint32_t number_;
};

// Rolls nothing back and releases no locks; abandon() has to run first for that.
SessionTransaction::~SessionTransaction() = default;

void SessionTransaction::attach(store::OpenFileTable& files) {
  std::lock_guard lock(mutex_);
  files_ = &files;
}

size_t SessionTransaction::levels() const {
  std::lock_guard lock(mutex_);
  return levels_.size();
}

uint16_t SessionTransaction::begin(store::OpenFileTable& files, uint32_t lockDigit, uint32_t* id) {
  std::lock_guard lock(mutex_);
  files_ = &files;
  if (levels_.size() >= kMaxLevels) return store::kStatusTransactionLevels;
  *id = nextId_++;
  // With no journal yet the level starts at 0, so aborting it undoes everything written later.
  levels_.push_back({*id, journal_ ? journal_->size() : 0, lockDigit});
  return store::kStatusSuccess;
}

uint16_t SessionTransaction::end(std::optional<uint32_t> id) {
  std::lock_guard lock(mutex_);
  size_t index = 0;
  if (id) {
    while (index < levels_.size() && levels_[index].id != *id) ++index;
  }
  if (index >= levels_.size()) return store::kStatusNoTransaction;
  // The journal is left alone: with levels 1, 2 and 3 open, end(2) leaves level 1, whose abort
  // still undoes what 2 and 3 changed.
  levels_.resize(index);
  if (levels_.empty()) finish();
  return store::kStatusSuccess;
}

uint16_t SessionTransaction::abort(std::optional<uint32_t> id) {
  std::lock_guard lock(mutex_);
  size_t index = 0;
  if (id) {
    while (index < levels_.size() && levels_[index].id != *id) ++index;
  }
  if (index >= levels_.size()) return store::kStatusNoTransaction;
  return rollBackTo(index);
}

void SessionTransaction::abandon() {
  std::lock_guard lock(mutex_);
  if (!levels_.empty()) {
    rollBackTo(0);
  } else if (files_) {
    // Without a transaction the session can still hold locks from reads.
    files_->locks().releaseOwner(owner_);
  }
}

// Needs `index` below levels_.size(), which both callers check first.
uint16_t SessionTransaction::rollBackTo(size_t index) {
  uint64_t from = levels_[index].journalStart;
  store::Status status = store::kStatusSuccess;
  if (journal_) {
    std::map<uint32_t, store::RecordFile*> byNumber;
    for (auto& [id, touched] : touched_) byNumber[touched.number] = touched.file.get();
    status = journal_->rollBack(from, [&](const UndoJournal::Entry& change) {
      auto file = byNumber.find(change.file);
      store::Status undone = file == byNumber.end() ? store::kStatusFileNotOpen : undoChange(*file->second, change);
      if (undone != store::kStatusSuccess) {
        std::fprintf(stderr, "%sundo of slot %u in %s answered %u\n", engineLinePrefix(::getpid()).c_str(),
                     unsigned(change.slot), file == byNumber.end() ? "?" : file->second->hostPath().c_str(),
                     unsigned(undone));
      }
    });
    // Files whose record the cut took are journaled again by their next change.
    for (auto& [id, touched] : touched_) {
      // With `from` at 300, a file record at 300 or 420 is cut and one at 100 stays. The entry
      // itself remains, since the file is still held until finish().
      if (touched.journalOffset >= from) touched.number = 0;
    }
  }
  // The levels go even when the roll-back reported a failure.
  levels_.resize(index);
  if (levels_.empty()) finish();
  return status == store::kStatusSuccess ? store::kStatusSuccess : store::kStatusIoError;
}

void SessionTransaction::finish() {
  if (journal_) journal_->remove();
  journal_.reset();
  for (auto& [id, touched] : touched_) files_->close(touched.file);
  touched_.clear();
  // Released last, so other sessions stay locked out until the undo and the closing are done.
  files_->locks().releaseOwner(owner_);
}

// Only the innermost level decides; outside a transaction a write waits.
bool SessionTransaction::waits() const {
  return levels_.empty() || (levels_.back().lockDigit != 2 && levels_.back().lockDigit != 4);
}

uint16_t SessionTransaction::touch(Cursor& cursor, uint32_t* number) {
  uint32_t id = cursor.file().fileId();
  auto it = touched_.find(id);
  if (it != touched_.end() && it->second.number != 0) {
    *number = it->second.number;
    return store::kStatusSuccess;
  }
  if (!journal_) {
    // Made on the first write, so a transaction that only reads creates no journal.
    if (UndoJournal::create(undoFolder() + "/" + std::to_string(owner_) + ".undo", &journal_)) {
      return store::kStatusIoError;
    }
  }
  uint32_t next = 1;
  // One above the highest number in use; a number whose file record was cut can be given out
  // again.
  for (const auto& [other, touched] : touched_) next = std::max(next, touched.number + 1);
  uint64_t offset = journal_->size();
  std::string path = vqwin::to_utf8_replacing(cursor.canonicalPath());
  UndoJournal::Entry entry{UndoJournal::kFileRecord, next, 0, 0, std::vector<uint8_t>(path.begin(), path.end())};
  if (store::Status s = journal_->append(entry); s != store::kStatusSuccess) return s;
  if (it == touched_.end()) {
    // Held once per transaction, even if journaled again after an abort, to match the single close
    // in finish().
    files_->hold(cursor.sharedFile());
    it = touched_.emplace(id, Touched{0, cursor.sharedFile(), 0}).first;
  }
  it->second.number = next;
  it->second.journalOffset = offset;
  *number = next;
  return store::kStatusSuccess;
}

uint16_t SessionTransaction::write(store::OpenFileTable& files, Cursor& cursor, const Write& write) {
  std::lock_guard lock(mutex_);
  files_ = &files;
  UndoJournal* journal = nullptr;
  uint32_t number = 0;
  if (!levels_.empty()) {
    if (uint16_t status = touch(cursor, &number)) return status;
    journal = journal_.get();
  }
  // Set once, so all retries share one time limit.
  Clock::time_point deadline = Clock::now() + store::LockTable::waitLimit();
  for (;;) {
    // A new guard for each try starts with blocker 0, so an earlier refusal cannot be mistaken for
    // this one's.
    Guard guard(files.locks(), owner_, cursor.file().fileId(), journal, number);
    uint16_t status = write(&guard);
    if (status != store::kStatusRecordLocked || guard.blocker == 0 || !waits() || Clock::now() >= deadline) {
      return status;
    }
    if (uint16_t waited = files.locks().waitFor(owner_, guard.blocker, deadline)) return waited;
  }
}

}  // namespace vcde::server
