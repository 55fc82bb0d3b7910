// EngineServer: the engine process's listener and its connection threads.
//
// Listens on a Unix-domain socket made with mode 0600; every accepted peer's uid is
// read with SO_PEERCRED and a peer of another user is refused (closed at once). The
// hook modules are loaded once the socket is bound and before it listens, so a hook's
// first requests find the engine ready and no client comes before the hook; before
// the hooks, the transactions that a killed engine left open are rolled back from
// their undo journals (undo_recovery.h). Each connection is served on its own thread. A stop (requestStop: SIGTERM, or a control
// "shutdown") closes the listener, shuts the reading side of every connection so no
// new request starts, waits until the requests in flight have sent their replies (every
// completed write has then reached the OS), ends the hooks (hookClnUp), and only then
// removes the socket file, so a gone socket file means a finished engine. Owns the
// open-file and session tables, the hook host and the cache sessions.
// start/run/stop come from one thread; requestStop from anywhere, a signal handler
// too. run blocks until the stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/hook/hook_host.h"
#include "platform/vcde/hook/hook_settings.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

class EngineServer {
 public:
  struct Options {
    std::string socketPath;
    uid_t allowedUid;  // the engine's own user; tests pass another to see a refusal
    hook::HookSettings hooks = hook::HookSettings::fromEnvironment();
  };

  explicit EngineServer(Options options);
  ~EngineServer();
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // Makes the socket and listens. False with `error` set when the path is too long,
  // another engine answers there, or the socket cannot be made; a stale socket file
  // left by a dead engine is replaced.
  bool start(std::string* error);
  // Accepts and serves until a stop is requested, then finishes the requests in
  // flight and removes the socket file.
  void run();
  // Async-signal-safe.
  void requestStop();

  SessionTable& sessions() { return sessions_; }

 private:
  struct Client {
    int fd;  // -1 once its thread has closed it
    std::thread thread;
  };

  void accept();
  void serve(uint64_t id, int fd, pid_t pid);
  void joinFinished();
  void stopAll();
  // Removes the socket file if it is still the one this engine bound (a successor
  // may already have replaced it).
  void removeSocketFile();

  const Options options_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd written by requestStop
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  // Declared before the sessions: cursors give their opens back to it when they close.
  store::OpenFileTable files_;
  SessionTable sessions_;
  RecordDispatcher dispatcher_;
  hook::HookHost hooks_;
  // The cache sessions: their server clients live in sessions_, their files in files_.
  InvalidationDelivery delivery_;
  CacheSessions cache_;

  std::mutex mutex_;
  std::map<uint64_t, Client> clients_;  // guarded by mutex_
  std::vector<uint64_t> finished_;      // guarded by mutex_: clients whose thread ended
  uint64_t nextClient_ = 0;             // accept thread only
};

}  // namespace vcde::server
