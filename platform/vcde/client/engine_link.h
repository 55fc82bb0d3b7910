// EngineLink: one connection of a client process to the engine, hello already said.
//
// Made by connect(): the socket of frame.h's socketPath(), then a hello frame with the
// client's code page (VCDE_CLIENT_CODEPAGE, else 8 = UTF-8). The engine knows the
// connection's process by the pid the kernel reports for it, so a link belongs to the
// process that made it: one inherited across fork() must not be used by the child.
// Not thread-safe: one thread uses a link at a time (the pool hands it out). Calls
// block until the engine answers or the connection fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcde/wire/frame_reader.h"

namespace vcde::client {

class EngineLink {
 public:
  // Null when the engine cannot be reached or does not answer the hello.
  static std::unique_ptr<EngineLink> connect();
  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  enum class Result {
    kAnswered,
    kNotSent,  // the engine had gone before the request reached it: safe to send again
    kLost,     // the connection failed after the request was sent, or the reply is garbage
  };
  // Sends a request frame and reads the whole reply frame.
  Result exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);

  bool belongsTo(pid_t pid) const { return pid == owner_; }

 private:
  EngineLink(int fd, pid_t owner) : fd_(fd), owner_(owner), reader_(fd, wire::kReplyHeaderSize) {}

  const int fd_;
  const pid_t owner_;
  wire::FrameReader reader_;
};

}  // namespace vcde::client
