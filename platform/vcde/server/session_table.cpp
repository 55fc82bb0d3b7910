/*
 * Maps each client key to one shared Session and counts connections per process. Ending sessions
 * follows one pattern: take them out of the map under the lock, then call removeAll on them after
 * it is released. That call is explicit because a running request may still hold the session,
 * which would otherwise keep its cursors open.
 */
#include "platform/vcde/server/session_table.h"

#include <sys/random.h>

namespace vcde::server {

namespace {

uint64_t randomStart() {
  uint64_t value = 0;
  // A failure returns -1, which compares unequal as well, so errors and short reads both fall back
  // to the clock.
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = uint64_t(time(nullptr)) << 20;
  return value | 1;  // never 0, which marks "no cursor"
}

}  // namespace

SessionTable::SessionTable() : nextSerial_(uint32_t(randomStart())), nextCursorId_(randomStart() >> 1) {}

SessionTable::~SessionTable() {
  for (auto& [key, session] : sessions_) session->removeAll();
}

std::shared_ptr<Session> SessionTable::obtain(pid_t pid, const ClientIdentity& identity, uint32_t codePage,
                                             uint32_t channel) {
  std::lock_guard lock(mutex_);
  // A new key yields a null slot. It is filled under the same lock, so simultaneous first requests
  // share one session.
  std::shared_ptr<Session>& slot = sessions_[Key(pid, channel, identity)];
  if (!slot) {
    // Steps over 0 on wrap: 0xFFFFFFFF becomes 0, then 1.
    if (++nextSerial_ == 0) ++nextSerial_;
    slot = std::make_shared<Session>(nextSerial_, pid, identity, codePage);
  } else {
    slot->setCodePage(codePage);
  }
  return slot;
}

std::shared_ptr<Session> SessionTable::find(pid_t pid, const ClientIdentity& identity, uint32_t channel) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(Key(pid, channel, identity));
  return it == sessions_.end() ? nullptr : it->second;
}

void SessionTable::end(pid_t pid, const ClientIdentity& identity, uint32_t channel) {
  std::shared_ptr<Session> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(Key(pid, channel, identity));
    if (it == sessions_.end()) return;
    gone = std::move(it->second);
    sessions_.erase(it);
  }
  gone->removeAll();
}

void SessionTable::endChannel(pid_t pid, uint32_t channel) {
  std::vector<std::shared_ptr<Session>> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.lower_bound(Key(pid, channel, ClientIdentity{}));
    // Keys sort by pid, channel, then identity, so a channel's sessions are adjacent.
    while (it != sessions_.end() && std::get<0>(it->first) == pid && std::get<1>(it->first) == channel) {
      gone.push_back(std::move(it->second));
      it = sessions_.erase(it);
    }
  }
  for (auto& session : gone) session->removeAll();
}

void SessionTable::connectionOpened(pid_t pid) {
  std::lock_guard lock(mutex_);
  ++connections_[pid];
}

bool SessionTable::connectionClosed(pid_t pid) {
  std::vector<std::shared_ptr<Session>> gone;
  {
    std::lock_guard lock(mutex_);
    auto count = connections_.find(pid);
    // An unknown pid ends nothing. A count of 2 drops to 1 and returns; 1 drops to 0 and goes on.
    if (count == connections_.end() || --count->second > 0) return false;
    connections_.erase(count);
    auto it = sessions_.lower_bound(Key(pid, 0, ClientIdentity{}));
    // Compares the pid alone, so sessions on every channel end.
    while (it != sessions_.end() && std::get<0>(it->first) == pid) {
      gone.push_back(std::move(it->second));
      it = sessions_.erase(it);
    }
  }
  for (auto& session : gone) session->removeAll();
  return true;
}

size_t SessionTable::sessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::vector<std::u16string> SessionTable::openCursorPaths() const {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, session] : sessions_) all.push_back(session);
  }
  std::vector<std::u16string> paths;
  // Sessions are read one after another, so the list is not a snapshot of a single moment.
  for (const auto& session : all) session->appendCursorPaths(paths);
  return paths;
}

}  // namespace vcde::server
