// The record-manager operations that add and drop an index on an open file: op 31
// (create index) and op 32 (drop index).
//
// Op 31 takes the key number n from the key byte's low seven bits (the record-access
// library sends n + 128) and, in the data buffer, 16-byte segments up to the one
// without more segments, then a 265-byte sequence when one of them asks for it (22
// when the data is shorter). The checks are those of a create (27, 29, 45, 49, 26),
// 6 for a number in use or above 118, 5 when the records there are hold a value twice
// in a unique key; then nothing changes. Otherwise the index is built over the
// records and the header rewritten; other cursors go on. Op 32 drops key n (the byte
// or n + 128), 6 when there is none; no key is renumbered, and a cursor standing on
// the dropped key gets 6 from then on.
//
// Plain functions; the caller holds the cursor's mutex and has refused a read-only
// cursor. They block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

uint16_t createIndex(EngineRequest& request, Cursor& cursor);
uint16_t dropIndex(EngineRequest& request, Cursor& cursor);

}  // namespace vcde::server
