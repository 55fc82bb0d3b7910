// The engine's side of the management interface: answers the kind-2 frames that
// libw64zmi.so sends, and keeps the engine-wide fault table that tests steer through
// `vcdectl zmi-fault`.
//
// The server owns the socket and the frames; this library sees only a frame's payload
// and returns the reply payload (layouts in zmi_protocol.h). It reads the engine's open
// cursors through an OpenCursorSource and runs its record requests (dbnames.cfg)
// through the RecordCalls that the server supplies; the local data sources are the
// registry's, the simulated servers (simulated_servers.h) its own. Thread-safe: any number of connection threads may call at once (the
// fault table has its own lock; the source must be safe to call from several threads).
// No call blocks beyond the source's own work. No C++ exception leaves a call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcde/zmi/record_calls.h"

namespace vcde {

// What the engine has open, as the management interface reports it.
class OpenCursorSource {
 public:
  // One row per open cursor (a file opened by two clients gives two rows), each the
  // file's canonical Windows-form absolute path (its spelling on disk), however the
  // client spelled it, so the rows of one file are equal.
  virtual std::vector<std::u16string> openCursorPaths() const = 0;

 protected:
  ~OpenCursorSource() = default;
};

// Answers one management request: `payload` is what follows the header of a kind-2
// frame, the result is the payload of the reply frame, which the server sends with
// header status 0 (the management status is inside the payload, zmi_protocol.h).
// Never throws; a malformed payload gets a reply with an error status. Without
// `records`, the local engine's database names answer 7004.
std::vector<uint8_t> serveManagementRequest(std::span<const uint8_t> payload, const OpenCursorSource& source,
                                            zmi::RecordCalls* records = nullptr);

// The dictionary directory that this computer's database names hold for `database`
// (any case), read through `records` under the local stores' lock; none for a name
// they do not hold or a store that fails.
std::optional<std::string> localDictionaryDirectory(const std::string& database, zmi::RecordCalls& records);

// Every call of `times` unlimited faults until cleared.
inline constexpr uint32_t kZmiFaultAlways = 0;

// Makes the next `times` requests of the entry named `entry` ("VlStart",
// "VlGetOpenFilesData" or "VlGetOpenFileName": the entries that ask the engine)
// answer `status` instead of their work; kZmiFaultAlways faults every request until
// cleared. A new fault for an entry replaces the old one; status 0 removes it. Returns
// false (and changes nothing) for any other entry name.
bool setZmiFault(std::string_view entry, uint16_t status, uint32_t times = kZmiFaultAlways);

// Removes every fault.
void clearZmiFaults();

}  // namespace vcde
