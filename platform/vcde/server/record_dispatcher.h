// RecordDispatcher: runs one record-manager request (frame kind 1) of a client.
//
// The operation is the request's op modulo 100; the hundreds are a lock bias, which
// the reads that deliver a record take (record_locks.h), and which begin keeps for
// its writes. Record writes run through the session's transaction (its undo and the
// record locks, session_transaction.h). Session operations find the session by the peer's pid and the client
// identity; cursor operations find the cursor by the position block's content inside
// that session (else status 3), and a read-only cursor answers its writes with 46.
// Opens take their mode from the key number: -2 and -18 read-only, -4 exclusive
// (85 while another open holds the file, and for others while it holds it), a
// positive number 6, every other number normal. Thread-safe: any number of connection threads
// dispatch at once; the only lock held across a file call is the cursor's own.
// Calls block on disk I/O, and record calls on a file being rolled in wait for it.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

class RecordDispatcher {
 public:
  // Attaches `files` to the engine's continuous-operation controls (for the
  // operators' list) until the dispatcher goes.
  RecordDispatcher(SessionTable& sessions, store::OpenFileTable& files);
  ~RecordDispatcher();
  RecordDispatcher(const RecordDispatcher&) = delete;
  RecordDispatcher& operator=(const RecordDispatcher&) = delete;

  // Runs the request in place: its buffers and lengths hold the answer afterwards.
  // `channel` picks the session with the pid and identity (SessionTable).
  uint16_t dispatch(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel = 0);

 private:
  // The request's own work, under the faults and the trace of dispatch.
  uint16_t run(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel);
  enum class OpenMode { kNormal, kReadOnly, kExclusive, kNone };
  static OpenMode openModeOf(int32_t key);
  uint16_t open(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel, OpenMode mode);
  uint16_t close(EngineRequest& request, pid_t pid, uint32_t channel);
  uint16_t onCursor(EngineRequest& request, pid_t pid, uint32_t channel, uint32_t operation);
  // The operation's own work on a cursor whose mutex the caller holds.
  uint16_t runOnCursor(EngineRequest& request, Cursor& cursor, uint32_t operation);

  SessionTable& sessions_;
  store::OpenFileTable& files_;
};

}  // namespace vcde::server
