// RequestObservation: the request faults and the trace around one record request.
// The dispatcher runs every request through observeRequest: a matching fault answers
// before any work, and with tracing on the request leaves one trace line.
//
// The file a request names is the open cursor's (Windows form as opened) for a request
// on a position block, and for an open (ops 0, 64), a create or file operation (op
// 14) the one its key buffer names, or for a rename (op 14, key -127) its old name in
// the data buffer, each as ClientPath resolves it: so a location's password or an
// owner name in a buffer never reaches the trace. Looked up only while tracing or a
// fault with a path pattern needs it; while neither the trace nor any fault is set, an
// observation costs three atomic loads.
//
// One observation per request, on the request's thread; the faults and the trace it
// reports to are thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/request_faults.h"
#include "platform/vcde/server/request_trace.h"
#include "platform/vcde/server/session_table.h"

namespace vcde::server {

class RequestObservation {
 public:
  // Takes what the trace needs of the request before it runs: its lengths in, its
  // session, its file.
  RequestObservation(const EngineRequest& request, const SessionTable& sessions, pid_t pid,
                     RequestFaults& faults = RequestFaults::instance(), RequestTrace& trace = RequestTrace::instance());

  // The status a fault injects, counting one use of it; then the request does not run.
  std::optional<uint16_t> injectedFault();

  // Records the trace line with the request's lengths out and `status`; answers
  // `status`.
  uint16_t finish(const EngineRequest& request, uint16_t status);

 private:
  const SessionTable& sessions_;
  const pid_t pid_;
  const uint32_t op_;
  const int32_t keyNumber_;
  RequestFaults& faults_;
  RequestTrace& trace_;
  const bool tracing_;
  // The path whenever it was looked up; the rest when tracing_, what is known before
  // the request runs.
  TraceLine line_;
};

// Runs `run()` (the request's own work, answering its status) under the faults and
// the trace (the engine's own unless given).
template <typename Run>
uint16_t observeRequest(EngineRequest& request, const SessionTable& sessions, pid_t pid, Run&& run,
                        RequestFaults& faults = RequestFaults::instance(),
                        RequestTrace& trace = RequestTrace::instance()) {
  RequestObservation observation(request, sessions, pid, faults, trace);
  std::optional<uint16_t> fault = observation.injectedFault();
  return observation.finish(request, fault ? *fault : std::forward<Run>(run)());
}

}  // namespace vcde::server
