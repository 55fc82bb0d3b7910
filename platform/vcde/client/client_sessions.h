// ClientSessions: the client identities of this process that the library has sent
// requests for and that no successful stop (op 25) has ended since; VcdeidAdmin
// reports their number. Thread-safe: one mutex guards the set; never blocks beyond it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>

namespace vcde::client {

class ClientSessions {
 public:
  using Identity = std::array<uint8_t, 16>;

  static ClientSessions& instance();

  void used(const Identity& identity);
  // Returns the number left.
  size_t stopped(const Identity& identity);
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::set<Identity> open_;  // guarded by mutex_
};

}  // namespace vcde::client
