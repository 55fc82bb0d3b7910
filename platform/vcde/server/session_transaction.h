// SessionTransaction: a session's nested transaction levels, its undo journal and
// its writes under the record locks.
//
// Levels span every file of the session. Begin pushes a level with a new id (per
// session, from 1; at most 255 open: 37). End with an id merges that level and those
// above into the level below, or commits all when it is the outermost; end without
// one commits all. Abort with an id undoes every change since that level began and
// drops it and those above; without one it aborts all. An unknown id, or no
// transaction: 39. Commit and the outermost abort release every lock the session
// holds and give back the files the transaction kept in the open-file table.
//
// Every record write of the session runs through write(): with a WriteGuard that
// refuses what another session locks or keeps (84), and, inside a transaction,
// write-locks the record, keeps the unique values and slots it frees, and journals
// the record's before-image ahead of the change (UndoJournal, in
// KORDB_ROOT/vcde/undo/<serial>.undo). A refused write waits, with no file's mutex
// held, up to `set lock-wait-ms` (not in a level begun with hundreds digit 2 or 4)
// and tries again; a wait that would close a cycle of sessions answers 78.
//
// Undo runs through the files' normal record calls, so continuous operation records
// it as any write; each journal record is checked against the slot first (the
// record's serial), so an undo never touches a record it did not name.
//
// Thread-safe: one mutex serialises the session's transaction requests and writes
// (taken after the cursor's, before any file's). Calls block on disk I/O and in waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/undo_journal.h"
#include "platform/vcde/store/write_guard.h"

namespace vcde::server {

// KORDB_ROOT/vcde/undo: where the sessions' journals lie.
std::string undoFolder();

// Undoes one journal record on `file` when the slot still holds what it names:
// kStatusSuccess also when there was nothing to undo.
store::Status undoChange(store::RecordFile& file, const store::UndoJournal::Entry& change);

class SessionTransaction {
 public:
  using Write = std::function<uint16_t(store::WriteGuard* guard)>;

  explicit SessionTransaction(uint32_t owner) : owner_(owner) {}
  ~SessionTransaction();
  SessionTransaction(const SessionTransaction&) = delete;
  SessionTransaction& operator=(const SessionTransaction&) = delete;

  // `lockDigit` is the begin's hundreds digit.
  uint16_t begin(store::OpenFileTable& files, uint32_t lockDigit, uint32_t* id);
  uint16_t end(std::optional<uint32_t> id);
  uint16_t abort(std::optional<uint32_t> id);
  // Aborts all and releases every lock: a reset, a stop or the end of the client.
  void abandon();

  // Names the table whose locks the session takes (reads with a lock bias), so that
  // abandon releases them.
  void attach(store::OpenFileTable& files);

  // Runs one record write of the session on `cursor`'s file, as described above.
  uint16_t write(store::OpenFileTable& files, Cursor& cursor, const Write& write);

  uint32_t owner() const { return owner_; }
  size_t levels() const;

 private:
  struct Level {
    uint32_t id;
    uint64_t journalStart;
    uint32_t lockDigit;
  };
  struct Touched {
    uint32_t number;  // in the journal; 0 once an abort cut its file record
    std::shared_ptr<store::RecordFile> file;
    uint64_t journalOffset;  // of its file record
  };
  class Guard;

  // Journals the file once per transaction and keeps it in the table; caller holds mutex_.
  uint16_t touch(Cursor& cursor, uint32_t* number);
  // Undoes down to level `index` and drops it and those above; caller holds mutex_.
  uint16_t rollBackTo(size_t index);
  // Ends the transaction: journal gone, files given back, locks released.
  void finish();
  bool waits() const;

  const uint32_t owner_;
  mutable std::mutex mutex_;
  store::OpenFileTable* files_ = nullptr;  // guarded by mutex_; set by the first use
  std::vector<Level> levels_;             // guarded by mutex_
  uint32_t nextId_ = 1;                   // guarded by mutex_
  std::unique_ptr<store::UndoJournal> journal_;  // guarded by mutex_; made by the first change
  std::map<uint32_t, Touched> touched_;   // guarded by mutex_; by file id
};

}  // namespace vcde::server
