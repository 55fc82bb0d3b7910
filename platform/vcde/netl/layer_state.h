// The network layer's state in one process: the connections, one per calling thread
// and engine socket, and the sessions it opened.
//
// A thread keeps its links while it lives; when it ends they go back to an idle pool
// for the next thread instead of closing, since the engine ends a process's sessions
// with its last connection. A session handle is the engine's with the engine's number
// in this process in its top byte (0 for the first socket the layer reached), so the
// handles of the first engine are the engine's own, the blocks that name a session
// need no rewriting, and sessions of two engines never meet; a session's notify
// stream is one more link of its own. closeAll (the
// layer's de-initialisation) shuts every link down. Thread-safe: one mutex guards the
// tables and is never held across a call to an engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/vcde/netl/server_link.h"

namespace vcde::netl {

struct LayerSession {
  std::string socketPath;
  uint32_t engineHandle = 0;
  std::shared_ptr<ServerLink> notify;  // the notify stream, once opened
};

class LayerState {
 public:
  static LayerState& instance();

  // The calling thread's link to the socket, connected when it has none; null when
  // the engine cannot be reached.
  ServerLink* link(const std::string& socketPath);
  // Drops the calling thread's link to the socket (it failed).
  void dropLink(const std::string& socketPath);

  // The session's handle; 0 once 256 engines have been reached.
  uint32_t addSession(LayerSession session);
  std::optional<LayerSession> session(uint32_t handle) const;
  void removeSession(uint32_t handle);
  // Sets (or with null clears) the session's notify stream; false for an unknown session.
  bool setNotify(uint32_t handle, std::shared_ptr<ServerLink> notify);

  void closeAll();

 private:
  friend struct ThreadLinks;
  LayerState() = default;
  void giveBack(std::map<std::string, std::unique_ptr<ServerLink>>& links);

  mutable std::mutex mutex_;
  std::multimap<std::string, std::unique_ptr<ServerLink>> idle_;  // guarded by mutex_
  std::set<ServerLink*> inUse_;                                   // guarded by mutex_: held by threads
  std::map<uint32_t, LayerSession> sessions_;                     // guarded by mutex_
  std::map<std::string, uint32_t> engines_;                       // guarded by mutex_: socket -> number
  uint64_t generation_ = 0;  // guarded by mutex_: + 1 at each closeAll
};

}  // namespace vcde::netl
