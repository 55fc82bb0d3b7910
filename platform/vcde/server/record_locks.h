// The record locks that reads take from their lock bias (the op's hundreds digit):
// 1 single with wait, 2 single without, 3 multiple with wait, 4 multiple without;
// other digits take none. A cursor holds one single lock, given up when it takes
// another, or any number of multiple locks; mixing them answers 93. Another
// session's lock or transaction change on the record answers 84, at once without
// wait, else after up to `set lock-wait-ms`; a wait that would close a cycle of
// sessions answers 78. Plain reads take no lock and never wait.
//
// Plain functions; the caller holds the cursor's mutex (never a file's). They block in
// the waits.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/session.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

// The lock bias of a read's op: 1-4, or 0 for none.
uint32_t readLockBias(uint32_t op);

// Locks the record at `slot`, which a read delivers, for `cursor` of `session` as the
// read's `op` asks: 0 (also for an op without lock bias), 84, 78 or 93. The one entry
// for every read that delivers a record.
uint16_t lockReadRecord(Session& session, store::OpenFileTable& files, Cursor& cursor, store::RecordAddress slot,
                        uint32_t op);

// Runs `read`, a read of one record on `cursor`, and locks the record it delivered
// (status 0 or 22) as the request's op asks. A lock refused delivers nothing: the
// cursor's standing, the key buffer and the data length are put back as they were.
// A record changed between the read and its lock is read again.
uint16_t readAndLock(EngineRequest& request, Session& session, store::OpenFileTable& files, Cursor& cursor,
                     const std::function<uint16_t()>& read);

}  // namespace vcde::server
