// A stand-in for the engine's socket in the management library's tests: listens on a
// Unix socket, serves each connection on its own thread, and answers every request
// frame with what `answer` makes of it (by default the engine's own management
// service over a test's OpenCursorSource).
//
// Owns its socket, its connections and its threads; the destructor shuts every
// connection down and joins the threads, so a test never leaves one running.
// Thread-safe for the counters; construct and destroy it on the test's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/zmi/zmi_service.h"

namespace vcde::zmi::testing {

class FakeManagementServer {
 public:
  // Turns a whole request frame into a whole reply frame.
  using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

  // Answers kind-2 frames through serveManagementRequest over `source`, any other
  // frame with header status 1. `source` must outlive the server.
  static Answer managementService(const OpenCursorSource& source);

  // Binds `path` (an old socket file there is replaced) and starts accepting.
  FakeManagementServer(std::string path, Answer answer);
  ~FakeManagementServer();
  FakeManagementServer(const FakeManagementServer&) = delete;
  FakeManagementServer& operator=(const FakeManagementServer&) = delete;

  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }

 private:
  void acceptLoop();
  void serve(int fd);

  std::string path_;
  Answer answer_;
  int listen_fd_ = -1;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<int> client_fds_;             // guarded by mutex_; closed by the destructor
  std::vector<std::thread> serve_threads_;  // guarded by mutex_
  std::thread accept_thread_;
};

}  // namespace vcde::zmi::testing
