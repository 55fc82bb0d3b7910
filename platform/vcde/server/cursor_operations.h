// The record-manager operations that act on one open cursor: stat, insert, update,
// delete and the keyed gets. Each reads its arguments from the engine's copy of the
// request, works on the cursor's file and leaves its answer in the request's buffers
// and lengths; a success (and a 22 that delivered part of a record) makes the record
// current. The caller holds the cursor's mutex for the whole call and has refused
// writes on a read-only cursor. Thread-safe under that rule; calls block on the
// file's disk I/O.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::server {

// Key numbers that name no key: physical order, and the position order (the
// record-access library's bookmark pseudo-index).
inline constexpr int32_t kNoKey = -1;
inline constexpr int32_t kPositionOrderKey = -2;

// Answers a position's key value in the key buffer, as the record manager does after
// a write or a read on a key, the 4-byte position for the position order (nothing
// for a position without key); 21 when the
// caller's key buffer cannot hold it.
uint16_t answerKey(EngineRequest& request, const store::RecordPosition& position);

// Op 15: the file specification with its figures into the data buffer.
uint16_t statFile(EngineRequest& request, Cursor& cursor);
// Op 2: the data buffer's record becomes a new record, current on the request's key
// (none for -1 and -2; 6 for other negative keys).
uint16_t insertRecord(EngineRequest& request, Cursor& cursor);
// Op 3: the current record is replaced by the data buffer's record; the cursor keeps
// the key of its position.
uint16_t updateRecord(EngineRequest& request, Cursor& cursor);
// Op 4: the current record is deleted.
uint16_t deleteRecord(EngineRequest& request, Cursor& cursor);
// Ops 5-13: the keyed gets (the key buffer's value for 5 and 8-11), next and previous
// from where the cursor stands (8 unless a positioning operation put it there, 82
// when that position has no key, 7 when it is another key's), first and last. Key -2
// walks the position order (slot order, the 4-byte position as key value) on 6, 7,
// 12 and 13 and answers 6 on the others.
uint16_t getRecord(EngineRequest& request, Cursor& cursor, store::KeyOp op);

}  // namespace vcde::server
