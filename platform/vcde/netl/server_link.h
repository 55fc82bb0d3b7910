// ServerLink: one connection of the network layer to one engine socket, hello said.
//
// connect() checks the engine as the engine checks its peers: a socket whose peer
// runs under another uid is refused. Every read and write gives up after the
// layer's time-out (VCDE_NL_TIMEOUT_MS), so a stopped or hung engine never holds a
// caller. A link belongs to the process that made it (one inherited across fork() is
// not used). Not thread-safe: one thread uses a link at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/frame_reader.h"

namespace vcde::netl {

// VCDE_NL_TIMEOUT_MS (default 60,000) and VCDE_NL_WAIT_MS (default 1,000).
std::chrono::milliseconds callTimeout();
std::chrono::milliseconds waitTimeout();

class ServerLink {
 public:
  // Null when the engine cannot be reached, is not ours or does not answer the hello.
  static std::unique_ptr<ServerLink> connect(const std::string& socketPath);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Sends a request frame and reads its reply frame; false when the link failed
  // (it is of no further use then).
  bool exchange(wire::FrameKind kind, std::span<const uint8_t> payload, std::vector<uint8_t>* reply);
  // Reads one frame of a notify stream; kTimedOut when none came within `timeout`.
  enum class Wait { kFrame, kTimedOut, kEnded };
  Wait waitFrame(std::chrono::milliseconds timeout, std::vector<uint8_t>* frame);

  // Ends the connection from another thread: the user's next call fails.
  void shutdown();
  bool belongsTo(pid_t pid) const { return pid == owner_; }
  const std::string& socketPath() const { return path_; }

 private:
  ServerLink(int fd, std::string path);

  const int fd_;
  const std::string path_;
  const pid_t owner_;
  wire::FrameReader reader_;
  wire::FrameReader notifyReader_;
};

}  // namespace vcde::netl
