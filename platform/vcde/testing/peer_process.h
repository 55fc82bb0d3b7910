// PeerProcess: a small server process for benchmarks that compare the engine with a
// plain peer over the same kind of socket (a bare echo, SQLite behind the engine's
// frames).
//
// The constructor forks; the child listens on `socketPath` and serves each accepted
// connection on its own thread with `serve(fd)`, which returns when it is done with the
// connection (the child closes it). The child dies with the parent (parent-death
// signal) and is killed when the object goes. Not thread-safe: one thread owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/testing/child_process.h"

namespace vcde::testing {

class PeerProcess {
 public:
  PeerProcess(const std::string& socketPath, std::function<void(int fd)> serve);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Whether the child answered a connect within the guard time.
  bool ready() const { return ready_; }

 private:
  std::string socketPath_;
  std::unique_ptr<vqwin::testing::HostChild> child_;
  bool ready_ = false;
};

}  // namespace vcde::testing
