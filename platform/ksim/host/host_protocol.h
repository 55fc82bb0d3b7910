// The machine host's requests and answers, and the socket they travel on.
//
// A frame is a u32 little-endian byte count, then that many bytes (at most
// kMaxFrame). A request: u8 operation, u16 name length in UTF-16 units, the name's
// units (little-endian). An answer: u32 Windows error number (0: done), u32 service
// state (1 stopped to 7 paused), then UTF-8 text (events, boot failures). Decoding
// checks every length, so a malformed frame is refused, never read past. The host's
// socket is KORDB_ROOT/ksim/host.sock. Shared by the host, its tool and libvqwin's
// service manager; thread-safe (no state).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ksim::host {

constexpr uint32_t kMaxFrame = 1 << 20;

enum class Operation : uint8_t {
  kLoad = 1,      // start a service's driver
  kUnload = 2,    // stop it
  kState = 3,     // its state
  kEvents = 4,    // the event log, rendered, one entry per line
  kShutDown = 5,  // the orderly end of the machine; the host then exits
  kPing = 6,      // nothing: answers at once
};

struct Request {
  Operation operation = Operation::kPing;
  std::u16string name;
};

struct Answer {
  uint32_t error = 0;
  uint32_t state = 0;
  std::string text;
};

std::vector<uint8_t> EncodeRequest(const Request& request);
std::optional<Request> DecodeRequest(std::span<const uint8_t> body);
std::vector<uint8_t> EncodeAnswer(const Answer& answer);
std::optional<Answer> DecodeAnswer(std::span<const uint8_t> body);

// The host's socket path of the root folder `root`.
std::string SocketPath(const std::string& root);

// Blocking frame transfer on a stream socket: false when the peer went away or sent a
// frame over kMaxFrame.
bool SendFrame(int fd, const std::vector<uint8_t>& body);
bool ReceiveFrame(int fd, std::vector<uint8_t>& body);

// One request to the host of `root`: nullopt when no host listens there (the machine
// is off) or the exchange broke.
std::optional<Answer> AskHost(const std::string& root, const Request& request);

// A connection for many requests (benchmarks, waiting tools). Not thread-safe.
class HostConnection {
 public:
  explicit HostConnection(const std::string& root);
  ~HostConnection();
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  std::optional<Answer> Ask(const Request& request);

 private:
  int fd_ = -1;
};

}  // namespace ksim::host
