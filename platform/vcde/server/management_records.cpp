/*
 * Runs a management request as a session of the engine's own: it stamps a fixed identity on a copy
 * of the request, obtains the session for it and turns the dispatcher's status into the reply.
 */
#include "platform/vcde/server/management_records.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/server/engine_request.h"

namespace vcde::server {
namespace {

// The management session's identity (bytes 16-31 of its client record).
constexpr char kIdentity[17] = "VCDE-MANAGEMENT.";

}  // namespace

wire::RecordReply ManagementRecords::call(const wire::RecordRequest& request) {
  wire::RecordRequest own = request;
  // The caller's client record is wiped, so no identity from it reaches the session lookup.
  own.clientRecord.fill(0);
  std::memcpy(own.clientRecord.data() + 16, kIdentity, 16);
  EngineRequest block = EngineRequest::fromWire(own);
  std::shared_ptr<Session> session = sessions_.obtain(SessionTable::kEnginePid, block.clientIdentity(), wire::kCodePageUtf8);
  return block.toReply(dispatcher_.dispatch(block, session->pid(), session->codePage()));
}

}  // namespace vcde::server
