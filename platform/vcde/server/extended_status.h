// Op 65, the extended status ("ExSt"): the name a cursor's file was opened under
// (sub-function 1) and the file's figures (sub-function 4), whose flags word shows
// 0x04 while the file is in continuous operation and 0x08 while a leftover delta is
// being rolled in (the backup handler's post-crash "busy"), the owner bits (0x20 a name
// set, 0x40 one readable without it, 0x80 the cursor opened with it, 0x100 owner mode
// bit 1), and, for a data length above 51, eight more words {0, size in KB, pages, 0,
// 0, 0, pages, records per data page}. It never waits for a roll-in. Sub-functions 2,
// 3 and 5-8 are the cache's (cache_answers.h).
//
// The request's data buffer starts with "ExSt" and a u32 sub-function. Statuses: 62
// for a data length of 7 or less, other first bytes or an unknown sub-function; 139
// for a key number other than 0 (checked after the data); 3 for a position block that
// names no cursor of the session (the caller's check); 22 when the answer does not
// fit. Plain functions: thread-safe under the cursor's mutex, never block.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

inline constexpr uint16_t kStatusBadExtendedStatusRequest = 62;
inline constexpr uint16_t kStatusBadExtendedStatusKey = 139;

// The checks made before the cursor is looked up: 0, 62 or 139.
uint16_t checkExtendedStatusRequest(const EngineRequest& request);
// Answers a checked request on the cursor.
uint16_t answerExtendedStatus(EngineRequest& request, const Cursor& cursor);

}  // namespace vcde::server
