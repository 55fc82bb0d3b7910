// The record calls of the management service: each request runs in the engine's own
// management session (process id SessionTable::kEnginePid, an identity no client has),
// through the dispatcher as a client's request does, hooks aside. Thread-safe as the
// dispatcher is; a call blocks as a record request does.
#pragma once

#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/zmi/record_calls.h"

namespace vcde::server {

class ManagementRecords final : public zmi::RecordCalls {
 public:
  ManagementRecords(SessionTable& sessions, RecordDispatcher& dispatcher) : sessions_(sessions), dispatcher_(dispatcher) {}

  wire::RecordReply call(const wire::RecordRequest& request) override;

 private:
  SessionTable& sessions_;
  RecordDispatcher& dispatcher_;
};

}  // namespace vcde::server
