// Connection: serves one client connection, frame after frame, on its own thread.
//
// Kind 1 goes to the hook's callback when one is registered, else to the record
// dispatcher; kind 2 to the management service, kind 3 to the control commands, kind 4
// (hello) sets the connection's code page; kinds 5-9 are the network layer's (cache
// sessions, their transacted blocks, the notify stream and the information replies).
// After an NL_NOTIFY reply the connection is the session's notify stream: the engine
// only writes to it (NotifySender) and any frame the peer sends closes it. A frame whose length is below the header or
// above the maximum, or whose magic is wrong, closes the connection (its framing can no
// longer be trusted); a record request whose lengths disagree with its frame, an
// unknown kind or a bad hello is answered with an error status and the connection goes
// on. The peer's pid comes from the socket. Not thread-safe: one thread owns a
// Connection; blocks in the socket's reads and writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/vcde/hook/hook_host.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

// The status of a kind-1 frame that cannot be read as a request, and of a frame of a
// kind the engine does not serve.
inline constexpr uint16_t kStatusMalformedRequest = 2;
inline constexpr uint16_t kStatusUnknownKind = 1;
// A network-layer frame naming a session that is not the peer's, and a block outside
// 16-65,536 bytes or above its capacity.
inline constexpr uint16_t kStatusUnknownSession = 2;
inline constexpr uint16_t kStatusBlockSize = 22;

class Connection {
 public:
  Connection(int fd, pid_t pid, SessionTable& sessions, RecordDispatcher& dispatcher, hook::HookHost& hooks,
             CacheSessions& cache, std::function<void()> requestStop)
      : fd_(fd),
        pid_(pid),
        sessions_(sessions),
        dispatcher_(dispatcher),
        cache_(cache),
        hooks_(hooks),
        requestStop_(std::move(requestStop)) {}

  // Serves until the peer closes, the framing breaks or the socket's reading side is
  // shut down (engine stop); the fd stays open for the caller to close.
  void serve();

 private:
  // Answers one frame; false when the connection must close.
  bool answer(const std::vector<uint8_t>& frame);
  bool answerRecord(const std::vector<uint8_t>& frame);
  bool answerHello(std::span<const uint8_t> payload);
  bool answerControl(std::span<const uint8_t> payload);
  bool answerNetworkLayer(wire::FrameKind kind, std::span<const uint8_t> payload);
  bool answerTransact(std::span<const uint8_t> payload);
  bool answerNotify(std::span<const uint8_t> payload);
  bool answerInfo(std::span<const uint8_t> payload);

  const int fd_;
  const pid_t pid_;
  SessionTable& sessions_;
  RecordDispatcher& dispatcher_;
  CacheSessions& cache_;
  hook::HookHost& hooks_;
  const std::function<void()> requestStop_;
  uint32_t codePage_ = wire::kCodePageUtf8;  // until the client's hello says otherwise
  // Set once the connection is a notify stream.
  std::shared_ptr<CacheSession> notifySession_;
  std::shared_ptr<NotifySender> notify_;
};

}  // namespace vcde::server
