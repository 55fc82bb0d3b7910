/*
 * Keeps one process-wide set of client identities: repeated use counts once, and stopping an
 * unknown identity changes nothing.
 */
#include "platform/vcde/client/client_sessions.h"

namespace vcde::client {

ClientSessions& ClientSessions::instance() {
  // Never deleted, so calls made during process exit still find it.
  static ClientSessions* sessions = new ClientSessions;
  return *sessions;
}

void ClientSessions::used(const Identity& identity) {
  std::lock_guard lock(mutex_);
  open_.insert(identity);
}

size_t ClientSessions::stopped(const Identity& identity) {
  std::lock_guard lock(mutex_);
  open_.erase(identity);
  return open_.size();
}

size_t ClientSessions::count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace vcde::client
