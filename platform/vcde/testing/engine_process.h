// EngineProcess: a vcde engine process on a test's own stand-in root, for tests of the
// engine and of its clients.
//
// The constructor points VCDE_SOCKET at <root>/vcde/engine.sock (for this process and
// every child it starts), so each test has its own socket whatever the caller's
// environment holds; the destructor puts the old value back. start() runs the vcde
// beside the test program and waits until that engine answers a hello (another engine
// answering on the socket does not count); the engine is
// always stopped when the object goes (killed if it does not stop), also when a test
// fails half-way, and killed by the system when the test process dies without
// unwinding (the engine's parent-death signal). Not thread-safe: make it in the test's thread, before other threads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::testing {

class EngineProcess {
 public:
  explicit EngineProcess(const vqwin::testing::TempRoot& root);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts the engine and waits until it answers; false when it ended first or did
  // not answer within the guard time. Starting a running engine stops it first.
  bool start();
  // SIGTERM and the exit code (-1 when it did not end normally within the guard time).
  int stop();
  // SIGKILL, as a crash.
  void kill();

  bool running() const { return child_ != nullptr; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  const std::string& socketPath() const { return socket_; }
  // What the engine wrote to its standard error so far.
  std::string log() const;

  // A control command (the arguments as vcdectl sends them) and the status the engine
  // answers, or kNoAnswer when the socket or the frame exchange failed.
  static constexpr uint16_t kNoAnswer = 0xFFFF;
  uint16_t control(const std::vector<std::string>& arguments) const;
  // The same with the text the engine answers (a listing: cache-sessions, cache-log
  // dump).
  uint16_t control(const std::vector<std::string>& arguments, std::string* text) const;

  // Whether a hello on the socket is answered; `peer`, when given, gets the pid of the
  // process that answers.
  static bool answers(const std::string& socketPath, pid_t* peer = nullptr);

 private:
  std::string socket_;
  std::string logPath_;
  std::optional<std::string> savedSocket_;
  std::unique_ptr<vqwin::testing::HostChild> child_;
};

}  // namespace vcde::testing
