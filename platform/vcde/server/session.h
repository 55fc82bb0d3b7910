// Session: one client's context in the engine, keyed by the peer's process and the
// 16-byte identity of its client record (SessionTable), with the cursors it has open.
// It knows its own key, so a request that names the session (a hook's request block)
// can be run in it.
//
// The serial goes into every position block the session fills, so a block copied from
// another session never finds a cursor here. Thread-safe: one mutex guards the cursor
// map; it is never held across a record call (callers take the cursor out first).
// Dropping a cursor from the map closes it once no request holds it any more.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/session_transaction.h"

namespace vcde::server {

// Bytes 16-31 of a client record.
using ClientIdentity = std::array<uint8_t, 16>;

class Session {
 public:
  Session(uint32_t serial, pid_t pid, const ClientIdentity& identity, uint32_t codePage)
      : serial_(serial), pid_(pid), identity_(identity), codePage_(codePage), transaction_(serial) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  uint32_t serial() const { return serial_; }
  pid_t pid() const { return pid_; }
  const ClientIdentity& identity() const { return identity_; }

  // The code page of the client's file names (8 = UTF-8), as its last hello gave it.
  uint32_t codePage() const { return codePage_.load(std::memory_order_relaxed); }
  void setCodePage(uint32_t codePage) { codePage_.store(codePage, std::memory_order_relaxed); }

  void addCursor(std::shared_ptr<Cursor> cursor);
  // The cursor a position block names, or null (status 3 for the caller): the magic,
  // this session's serial and an open cursor id must all match.
  std::shared_ptr<Cursor> findCursor(std::span<const uint8_t, 128> positionBlock) const;
  // As findCursor, and takes it out of the session.
  std::shared_ptr<Cursor> removeCursor(std::span<const uint8_t, 128> positionBlock);
  // Aborts the session's transaction, releases its locks and takes every cursor out
  // (reset, stop, end of the client process).
  void removeAll();

  // Its transaction levels, undo and the writes under the record locks.
  SessionTransaction& transaction() { return transaction_; }

  // Appends the canonical Windows-form path of each open cursor.
  void appendCursorPaths(std::vector<std::u16string>& out) const;

 private:
  uint64_t cursorIdOf(std::span<const uint8_t, 128> positionBlock) const;

  const uint32_t serial_;
  const pid_t pid_;
  const ClientIdentity identity_;
  std::atomic<uint32_t> codePage_;
  mutable std::mutex mutex_;
  std::map<uint64_t, std::shared_ptr<Cursor>> cursors_;  // guarded by mutex_
  SessionTransaction transaction_;
};

}  // namespace vcde::server
