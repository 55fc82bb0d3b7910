// The long-value chunk requests on one open cursor: a read of a byte range of the
// record at a position (op 23, key -2) and a write or truncate of the current record
// (op 53, key -2). Files before version 0x60 answer 41.
//
// Read descriptor: @0 position, @4 0x80000000, @8 count 1, @12 offset, @16 length (a
// data length below 20, another subfunction or count: 62). 43 for an invalid
// position or a free slot; an offset at or past the record's end 103 with data length
// 0; else min(length, record length - offset, data-buffer size) bytes from data
// offset 0, data length their number.
// Write descriptor: @0 0x80000000, @4 count 1, @8 offset, @12 length, @16 the bytes
// (fewer than that: 62). Truncate descriptor: @0 0x80000004, @4 the record's new end.
// On the current record (else 8; 80 when it changed since), as an update: keys
// re-index (5, 10), and statuses as RecordStore's. 0x80000001, whose bytes lie in the
// caller's memory, is the client library's to turn into the inline forms: 62 here,
// as every other subfunction. Both leave the cursor's position as it was.
//
// Plain functions; the caller holds the cursor's mutex and has refused a write on a
// read-only cursor. They block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

uint16_t readChunk(EngineRequest& request, Cursor& cursor);
uint16_t writeChunk(EngineRequest& request, Cursor& cursor);

}  // namespace vcde::server
