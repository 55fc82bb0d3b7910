/*
 * Looks up which file and session a request concerns, asks the faults for a status, and hands a
 * finished line to the trace. The constructor gathers what must be known before the request runs,
 * injectedFault then matches on that path, and finish adds the results and records. All three
 * share line_, and whether tracing is on is read once, so a request is traced wholly or not at
 * all.
 */
#include "platform/vcde/server/request_observer.h"

#include <algorithm>
#include <memory>
#include <span>

#include "platform/vcde/server/client_path.h"

namespace vcde::server {

namespace {

constexpr uint32_t kOpen = 0;
constexpr uint32_t kFileOperation = 14;
constexpr uint32_t kOpenVariant = 64;
constexpr int32_t kRename = -127;

// The remainder strips the bias, so 114 is treated as 14. A name that cannot be located, a missing
// session or an unknown position block each give an empty path.
std::u16string pathOf(const EngineRequest& request, const Session* session) {
  uint32_t operation = request.op % 100;
  if (operation == kOpen || operation == kOpenVariant || operation == kFileOperation) {
    // The stated length is capped at the bytes the buffer really holds, so the span cannot run
    // past its end.
    std::span<const uint8_t> name =
        operation == kFileOperation && request.keyNumber == kRename
            ? std::span<const uint8_t>(request.data.data(), std::min<size_t>(request.dataLength, request.data.size()))
            : std::span<const uint8_t>(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
    ClientPath path;
    return ClientPath::locate(name, ClientPath::Use::kNameOnly, &path) == store::kStatusSuccess ? path.asOpened
                                                                                                : std::u16string();
  }
  std::shared_ptr<Cursor> cursor = session ? session->findCursor(request.positionBlock) : nullptr;
  return cursor ? cursor->windowsPath() : std::u16string();
}

}  // namespace

RequestObservation::RequestObservation(const EngineRequest& request, const SessionTable& sessions, pid_t pid,
                                       RequestFaults& faults, RequestTrace& trace)
    : sessions_(sessions),
      pid_(pid),
      op_(request.op),
      keyNumber_(request.keyNumber),
      faults_(faults),
      trace_(trace),
      tracing_(trace.on()) {
  // With faults that have a pattern but no tracing, only the path is filled in.
  if (!tracing_ && !faults_.needsPath()) return;
  std::shared_ptr<Session> session = sessions_.find(pid_, request.clientIdentity());
  // This has to happen before the run: a close removes the cursor, and its path could not be found
  // afterwards.
  line_.path = pathOf(request, session.get());
  if (!tracing_) return;
  line_.op = op_;
  line_.keyNumber = keyNumber_;
  line_.dataLengthIn = request.dataLength;
  line_.keyLengthIn = request.keyLength;
  line_.sessionSerial = session ? session->serial() : 0;
}

std::optional<uint16_t> RequestObservation::injectedFault() {
  return faults_.take(op_, keyNumber_, line_.path);
}

uint16_t RequestObservation::finish(const EngineRequest& request, uint16_t status) {
  if (!tracing_) return status;
  // The run changes the lengths in this same request object, so they are the lengths out only now.
  line_.dataLengthOut = request.dataLength;
  line_.keyLengthOut = request.keyLength;
  line_.status = status;
  line_.extendedReadCode = request.extendedReadCode;
  // A first open makes the session.
  if (line_.sessionSerial == 0) {
    if (std::shared_ptr<Session> session = sessions_.find(pid_, request.clientIdentity())) {
      line_.sessionSerial = session->serial();
    }
  }
  // The line is moved away, so finish may be called once per observation.
  trace_.record(std::move(line_));
  return status;
}

}  // namespace vcde::server
