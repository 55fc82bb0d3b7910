// The extended reads on one open cursor: 36 and 37 (next and previous in the order of
// the cursor's key, the request's key number; -2 the position order), 38 and 39 (next
// and previous in physical order). Each walks record by record from where the cursor
// stands, judges every record against the descriptor in the data buffer
// (extended_descriptor.h, extended_filter.h) and collects the extractor's fields of
// the accepted ones into a reply written over the descriptor: u16 record count, then
// per record u16 length of its field data, the 4-byte position, the fields.
//
// Start: EG after the current record (36 and 37 first answer 8, 82 and 7 as next and
// previous do; 38 without a position starts at the first slot, 39 answers 9), UC with
// the current record itself. The walk ends with 0 once the records wanted are
// collected; 60 when the reject count (the descriptor's, 0: rejectMaximum()) runs out,
// counted down first so 1 ends at the first rejection; 64 when a key-ordered term
// shows that no later record can match; 9 at the end of the file or index; 22 when the
// next record does not fit the data-buffer size (it is left out, and the cursor stays
// before it), or a field other than the last is cut short by the end of its record;
// 65 for a field at or past the end of a fixed-length record. Each of these answers
// the reply collected so far, its length the data length. The cursor stands
// afterwards on the last record examined, so a repeat after 60 goes on from there.
// FB ends at the first accepted record: status 0 (22 when the data buffer is shorter),
// the record in the data buffer, data length its length; otherwise data length 0.
//
// A refused descriptor answers 62 (or 136) and leaves the data buffer, its length and
// the cursor as they were; its validation code goes to request.extendedReadCode (the
// trace) and one engine log line on standard error. A data-buffer size below the
// reply's 2-byte count answers 22 with nothing read.
//
// Plain functions; the caller holds the cursor's mutex. They block on the disk. The
// reject maximum is an engine-wide setting (an atomic): thread-safe.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/session.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

inline constexpr uint16_t kDefaultRejectMaximum = 4095;

// `set reject-max N` (1-65535): the reject count of descriptors that give 0.
uint16_t rejectMaximum();
void setRejectMaximum(uint16_t maximum);

// `operation` is 36, 37, 38 or 39 (the request's code without its bias). With a lock
// bias (record_locks.h) each accepted record is locked for the cursor of `session`; a
// refused lock (84, 78, 93) answers at once and delivers nothing: the data buffer, its
// length and the cursor stay as they came.
uint16_t readExtended(EngineRequest& request, Session& session, store::OpenFileTable& files, Cursor& cursor,
                      uint32_t operation);

}  // namespace vcde::server
