// The machine host's requests and answers, and the socket they travel on.
//
// A frame is a u32 little-endian byte count, then that many bytes (at most
// kMaxFrame). A request: u8 operation, u16 name length in UTF-16 units, the name's
// units (little-endian). An answer: u32 result, u32 service state (1 stopped to 7
// paused), u32 status (a failed entry's NTSTATUS, or a device control's), then the
// rest: UTF-8 text (events) or a device control's output bytes (statistics). Decoding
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
  kEvents = 4,    // the event log, each entry rendered as "source: text" and a line break
  kShutDown = 5,  // the orderly end of the machine; the host then exits
  kPing = 6,      // nothing: answers at once
  kStatistics = 7,  // the cache's statistics block, asked inside the machine
};

struct Request {
  Operation operation = Operation::kPing;
  std::u16string name;
};

// What a request came to; the service manager turns results into Windows errors.
enum class Result : uint32_t {
  kDone = 0,
  kNotReady = 1,        // the machine is not running
  kAlreadyRunning = 2,  // a load of a loaded driver
  kPending = 3,         // its entry or unload is running
  kNotRunning = 4,      // an unload of a driver not loaded
  kNoUnload = 5,        // the driver has no unload routine
  kUnloadFailed = 6,    // it left devices or threads and stays
  kNoImage = 7,         // no "ImagePath", or no file there
  kEntryFailed = 8,     // DriverEntry failed with `status`
  kRefused = 9,         // the peer is not the host's user
  kBadRequest = 10,     // a malformed request
};

struct Answer {
  Result result = Result::kDone;
  uint32_t state = 1;
  uint32_t status = 0;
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
