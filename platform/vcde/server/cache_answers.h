// The answers the client cache forwards that plain record clients rarely ask for, given
// to every client so that a forwarded and a cached answer agree: op 15 with key -2
// (the key lengths) and op 65's sub-functions 2, 3 and 5-8 (file attributes, the client
// words, the engine and computer name, connection, security and client name).
// Sub-function 7 never carries the owner name: it would hand it to a cursor opened
// without it. Plain functions under the cursor's mutex: thread-safe, never block.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

// Op 15 key -2: u16 number of keys, u16 record length, one byte per key number from 0
// to the highest (the key length's low byte, 0 for a number not in use); the rest of
// the room cleared. 22 when the room is shorter.
uint16_t answerKeyLengths(EngineRequest& request, const Cursor& cursor);

// Whether op 65 sub-function `sub` is one of those answered here.
bool isCacheExtendedStatus(uint32_t sub);
// Answers one of them (22 when the room is shorter than its fixed part).
uint16_t answerCacheExtendedStatus(uint32_t sub, EngineRequest& request, const Cursor& cursor);

}  // namespace vcde::server
