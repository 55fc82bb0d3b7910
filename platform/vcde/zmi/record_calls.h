// Record requests that the management service runs in the engine's own management
// session, so that what it writes (dbnames.cfg) meets the same records, locks and
// transactions as any client's requests. The server supplies it; implementations are
// safe to call from several connection threads and block as a record request does.
#pragma once

#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::zmi {

class RecordCalls {
 public:
  // Runs the request (its client record is replaced by the management session's) and
  // answers as the engine answers a client.
  virtual wire::RecordReply call(const wire::RecordRequest& request) = 0;

 protected:
  ~RecordCalls() = default;
};

}  // namespace vcde::zmi
