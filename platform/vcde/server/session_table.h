// SessionTable: every client session of the engine, and the open-cursor list that the
// management interface reports.
//
// A session is keyed by the peer's process id, as SO_PEERCRED gives it (never a
// number from a frame), a channel (0 for ordinary connections, the cache session's
// handle for the server clients of a cache session, so that two cache sessions of one
// process never share state) and bytes 16-31 of the client record; bytes 0-15 are not
// looked at. The table counts each process's connections: when the last one closes,
// the process's sessions end and their cursors close, so a dead client leaves no open
// files behind and a later process that gets the same pid starts afresh. Serials and
// cursor ids start at random values in each engine run, so a position block kept
// across an engine restart names nothing. Thread-safe: one mutex guards the maps and
// is never held while a cursor closes or a session is searched.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vcde/server/session.h"
#include "platform/vcde/zmi/zmi_service.h"

namespace vcde::server {

class SessionTable final : public OpenCursorSource {
 public:
  // The process id of the engine's own sessions (requests that its hooks build): no
  // peer has it, so those sessions outlive every connection.
  static constexpr pid_t kEnginePid = 0;

  SessionTable();
  ~SessionTable();
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // The session of (pid, channel, identity), made when missing.
  std::shared_ptr<Session> obtain(pid_t pid, const ClientIdentity& identity, uint32_t codePage, uint32_t channel = 0);
  // The session, or null.
  std::shared_ptr<Session> find(pid_t pid, const ClientIdentity& identity, uint32_t channel = 0) const;
  // Ends the session: its cursors close.
  void end(pid_t pid, const ClientIdentity& identity, uint32_t channel = 0);
  // Ends every session of the channel (a cache session's server clients), as op 28.
  void endChannel(pid_t pid, uint32_t channel);

  void connectionOpened(pid_t pid);
  // The last connection of `pid` ends all of its sessions; true when it was the last.
  bool connectionClosed(pid_t pid);

  // A cursor id not used before in this engine run.
  uint64_t nextCursorId() { return nextCursorId_.fetch_add(1, std::memory_order_relaxed); }

  size_t sessionCount() const;
  std::vector<std::u16string> openCursorPaths() const override;

 private:
  using Key = std::tuple<pid_t, uint32_t, ClientIdentity>;

  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<Session>> sessions_;  // guarded by mutex_
  std::map<pid_t, uint32_t> connections_;             // guarded by mutex_
  uint32_t nextSerial_;                               // guarded by mutex_
  std::atomic<uint64_t> nextCursorId_;
};

}  // namespace vcde::server
