// The record-manager operations that act on one open cursor: stat, insert, update,
// delete and the keyed gets. Each reads its arguments from the engine's copy of the
// request, works on the cursor's file and leaves its answer in the request's buffers
// and lengths. The caller holds the cursor's mutex for the whole call. Thread-safe
// under that rule; calls block on the file's disk I/O.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::server {

// Op 15: the file specification with its figures into the data buffer.
uint16_t statFile(EngineRequest& request, Cursor& cursor);
// Op 2: the data buffer's record becomes a new record, current on its key.
uint16_t insertRecord(EngineRequest& request, Cursor& cursor);
// Op 3: the current record is replaced by the data buffer's record.
uint16_t updateRecord(EngineRequest& request, Cursor& cursor);
// Op 4: the current record is deleted.
uint16_t deleteRecord(EngineRequest& request, Cursor& cursor);
// Ops 5, 6, 12: get equal (key buffer), next (from where the cursor stands), first.
uint16_t getRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op);

}  // namespace vcde::server
