// The transaction requests of a session: begin (op 19, any bias; the hundreds digit
// says whether its writes wait for locks), end (20) and abort (21), with the level's
// id in key bytes 0-3. Begin writes the new level's id there (key length out 4; 21
// when the key buffer holds fewer than 4 bytes, nothing begun); end and abort take it
// with key number 1, and act on every level with any other key number; they answer
// no key bytes. Statuses as SessionTransaction's. Plain functions; thread-safe as
// the session's transaction is.
#pragma once

#include <cstdint>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/session.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

uint16_t beginTransaction(EngineRequest& request, Session& session, store::OpenFileTable& files);
uint16_t endTransaction(EngineRequest& request, Session& session);
uint16_t abortTransaction(EngineRequest& request, Session& session);

}  // namespace vcde::server
