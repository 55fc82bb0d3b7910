// Cursor: one open of a record file by one session, what a position block stands for.
//
// Holds one open count of its file in the engine's open-file table and gives it back
// when the last holder lets go, so a request still running on a cursor that another
// thread closes finishes on a file that is still open. Keeps the Windows-form path as
// the client opened it (the name the extended status reports), the file's canonical
// Windows form (the spelling on disk, which the management interface reports, so all
// cursors of one file share one name), whether it may write (an open in a read-only
// mode, or of an owner file without the name), and where it stands: a position in a
// key's order, the record it stands on and whether that is current. Thread-safe:
// `mutex` guards the standing and is held across a record call, so requests on
// copies of one position block take turns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/write_guard.h"

namespace vcde::server {

class Cursor {
 public:
  Cursor(uint64_t id, store::OpenFileTable& files, std::shared_ptr<store::RecordFile> file,
         std::u16string windowsPath, std::u16string canonicalPath, bool readOnly, bool withOwnerName = false)
      : id_(id),
        files_(files),
        file_(std::move(file)),
        windowsPath_(std::move(windowsPath)),
        canonicalPath_(std::move(canonicalPath)),
        readOnly_(readOnly),
        withOwnerName_(withOwnerName) {}
  // Its record locks go with it.
  ~Cursor() {
    files_.locks().releaseCursor(id_);
    files_.close(file_);
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  uint64_t id() const { return id_; }
  store::RecordFile& file() const { return *file_; }
  const std::shared_ptr<store::RecordFile>& sharedFile() const { return file_; }
  const std::u16string& windowsPath() const { return windowsPath_; }
  const std::u16string& canonicalPath() const { return canonicalPath_; }
  // Writes answer 46 (owner names 51).
  bool readOnly() const { return readOnly_; }
  // The kind of the record locks the cursor holds; nothing while it holds none.
  std::optional<store::LockTable::LockKind> heldLockKind() const { return files_.locks().heldKind(id_); }
  // Whether the open gave the file's owner name (the extended status reports it).
  bool withOwnerName() const { return withOwnerName_; }

  // What set the cursor's position last: next and previous go on only from a
  // positioning operation, never from a step or a fresh open.
  enum class Move { kNone, kStep, kPositioned };

  // Makes the record `at` names current: its slot the physical position, its key
  // (keyNumber -1: none; -2: the position order) the logical one. `move` says what
  // took it there.
  void standOn(store::RecordPosition at, Move how = Move::kPositioned) {
    position = std::move(at);
    physical = true;
    onRecord = true;
    move = how;
  }

  // Forgets where the cursor stands, as a fresh open has it.
  void losePosition() {
    position = {};
    physical = false;
    onRecord = false;
    move = Move::kNone;
  }

  std::mutex mutex;
  // Where the cursor stands in a key's order (keyNumber -1: no key position, as
  // before the first get and after a step) and the slot of the record it stands on.
  store::RecordPosition position;  // guarded by mutex
  // Whether position.address is a physical position (steps go on from it).
  bool physical = false;  // guarded by mutex
  // Whether a record is current (update, delete and get position act on it); cleared
  // by a delete, whose positions still serve next and the steps.
  bool onRecord = false;  // guarded by mutex
  Move move = Move::kNone;  // guarded by mutex
  // The guard of the session's write being run on the cursor (SessionTransaction),
  // handed to the file's write calls; null between writes.
  store::WriteGuard* guard = nullptr;  // guarded by mutex

 private:
  const uint64_t id_;
  store::OpenFileTable& files_;
  const std::shared_ptr<store::RecordFile> file_;
  const std::u16string windowsPath_;
  const std::u16string canonicalPath_;
  const bool readOnly_;
  const bool withOwnerName_;
};

}  // namespace vcde::server
