// The record-manager operations of physical order on one open cursor: get position
// (22), get direct (23) and the steps 24 (next), 35 (previous), 33 (first) and 34
// (last), in slot order.
//
// A position is the 4-byte record address of the cache's page format
// (store/record_geometry.h). Get position answers the current record's, 8 without a
// current record (a fresh cursor, or right after a delete), 22 when the data buffer
// holds fewer than 4 bytes. Get direct takes a position from data bytes 0-3 (22 with
// fewer than 4), 43 when it names no slot or a free one; key -1 makes the record
// current without a key position, key k (6 for a key the file lacks) on key k with
// its key answered. The steps make the record current without a key position (so a
// get next after them answers 8); a fresh cursor's next starts at the first slot, its
// previous answers 9. Records are delivered as by the gets: 22 with what fits, current
// all the same; a failure keeps the cursor where it was. Get direct with key -2 is a
// chunk request (chunk_operations.h).
//
// Plain functions; the caller holds the cursor's mutex. They block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::server {

uint16_t getPosition(EngineRequest& request, Cursor& cursor);
uint16_t getDirect(EngineRequest& request, Cursor& cursor);
// op: kFirst (33), kLast (34), kNext (24), kPrevious (35).
uint16_t stepRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op);

}  // namespace vcde::server
