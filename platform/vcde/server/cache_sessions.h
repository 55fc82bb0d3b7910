// CacheSessions: the sessions that client cache engines open over the network layer
// (frames 5-9), their server clients and server cursors.
//
// A cache session has a handle (u32 from 1, never reused in one engine run, below
// 2^24: wire::kSessionHandleMask) and
// belongs to the peer pid that opened it: another pid naming it finds nothing (status
// 2). Its server clients are the stage-3 sessions of the channel = its handle
// (SessionTable), one per 16-byte identity; their cursors get server cursor ids (u32
// from 1, unique in the run), kept here with the position block that names each one.
// A session remembers every file it opened during its life and receives the changes
// of those files (InvalidationDelivery): queued for the poll, pushed on its notify
// connection. It ends at NL_CLOSE or with the last connection of its pid; its server
// clients then end as by op 28. Thread-safe: the table's mutex and each session's own
// never wait for a file, a push or another session.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/projector/page_service.h"
#include "platform/vcde/server/session.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

class NotifySender;
class InvalidationDelivery;
class SessionTable;

// The poll queue's bound: past it the queue becomes the single "every file" entry.
inline constexpr size_t kMaxPollQueue = 4096;

struct ServerCursor {
  ClientIdentity identity{};
  std::array<uint8_t, wire::kPositionBlockSize> positionBlock{};
  uint32_t fileId = 0;
};

class CacheSession {
 public:
  CacheSession(uint32_t handle, pid_t pid, wire::NlOpenRequest opened)
      : handle_(handle), pid_(pid), opened_(std::move(opened)) {}
  CacheSession(const CacheSession&) = delete;
  CacheSession& operator=(const CacheSession&) = delete;

  uint32_t handle() const { return handle_; }
  pid_t pid() const { return pid_; }
  const wire::NlOpenRequest& opened() const { return opened_; }

  // Records a server cursor; true when its file is new to this session.
  bool addCursor(uint32_t id, const ServerCursor& cursor);
  std::optional<ServerCursor> cursor(uint32_t id) const;
  void removeCursor(uint32_t id);
  // Forgets every cursor of the server client (its reset).
  void removeCursorsOf(const ClientIdentity& identity);
  // Whether a server cursor of this session is open on the file.
  bool holdsCursorOn(uint32_t fileId) const;
  std::vector<uint32_t> filesOpened() const;

  // A change's entries: queued for the poll and pushed when a notify connection is on;
  // while a forwarded request of this session runs on the calling thread, they go to
  // its list instead (ForwardedCapture).
  void deliver(std::span<const projector::InvalidationEntry> entries);
  // Takes at most `max` queued entries, oldest first.
  std::vector<projector::InvalidationEntry> takeQueued(size_t max);

  // The session's notify connection (one at a time: a new one closes the old).
  void setNotify(std::shared_ptr<NotifySender> sender);
  // Forgets `sender` when it is still the session's.
  void dropNotify(const NotifySender* sender);
  // Closes the notify connection from the engine's side.
  void closeNotify();

  // "handle=1 pid=N server=NAME files=N clients=N queued=N notify=yes|no".
  std::string listing() const;

 private:
  const uint32_t handle_;
  const pid_t pid_;
  const wire::NlOpenRequest opened_;
  mutable std::mutex mutex_;
  std::map<uint32_t, ServerCursor> cursors_;       // guarded by mutex_
  std::set<ClientIdentity> clients_;               // guarded by mutex_: every server client it had
  std::set<uint32_t> files_;                       // guarded by mutex_: every file it opened
  std::deque<projector::InvalidationEntry> queue_;  // guarded by mutex_
  std::shared_ptr<NotifySender> notify_;           // guarded by mutex_
};

// Collects, on the calling thread, the entries of the changes a forwarded request of
// `session` makes, for its reply's list. One at a time per thread.
class ForwardedCapture {
 public:
  ForwardedCapture(const CacheSession& session, std::vector<projector::InvalidationEntry>* list);
  ~ForwardedCapture();
  ForwardedCapture(const ForwardedCapture&) = delete;
  ForwardedCapture& operator=(const ForwardedCapture&) = delete;
};

class CacheSessions {
 public:
  CacheSessions(SessionTable& sessions, InvalidationDelivery& delivery) : sessions_(sessions), delivery_(delivery) {}
  ~CacheSessions();
  CacheSessions(const CacheSessions&) = delete;
  CacheSessions& operator=(const CacheSessions&) = delete;

  uint32_t open(pid_t pid, wire::NlOpenRequest request);
  // The session, or null when there is none of that handle or it is another pid's.
  std::shared_ptr<CacheSession> find(pid_t pid, uint32_t handle) const;
  // Ends it (its server clients as by op 28); false when find would not find it.
  bool close(pid_t pid, uint32_t handle);
  // Ends every session of the pid (its last connection closed).
  void endProcess(pid_t pid);
  // A server cursor id not used before in this run.
  uint32_t nextCursorId() { return nextCursorId_.fetch_add(1, std::memory_order_relaxed); }
  // One listing line per session, by handle.
  std::string listing() const;
  InvalidationDelivery& delivery() { return delivery_; }

 private:
  void end(const std::shared_ptr<CacheSession>& session);

  SessionTable& sessions_;
  InvalidationDelivery& delivery_;
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<CacheSession>> open_;  // guarded by mutex_
  uint32_t nextHandle_ = 1;                                 // guarded by mutex_
  std::atomic<uint32_t> nextCursorId_{1};
};

}  // namespace vcde::server
