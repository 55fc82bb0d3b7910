// The stop and reset operations (25 and 28): every client record whose identity
// matches a pattern has its cursors closed and, when none is left open, is removed.
// Also the engine's stop of all clients and the note of who blocks a waiting client.
#pragma once

#include <cstdint>

#include "clcache/clients/client_table.h"

// 0 when `identity` matches `pattern`, -1 otherwise. An all-zero identity never
// matches; words 14, 12 and 10 match when equal or when the pattern's is FFFF; the
// first ten bytes when equal or when the pattern's are all FF.
int VcdeMatchIdentity(const uint8_t* pattern, const uint8_t* identity);
// Stops the clients the frame names (its identity, or with a negative key number the
// first 16 key bytes). The caller's identity and key buffer are never written.
void VcdeStopClients(VcdeClients& clients, VcdeRequestFrame& frame);
// Closes every open cursor of `client` through the table's cursor closer.
void VcdeCloseClientCursors(VcdeClients& clients, VcdeClient* client, VcdeRequestFrame& frame);
// Engine shut-down: no new requests, then every client stopped.
void VcdeStopAll(VcdeClients& clients);
// Operation 28 for one identity, with the trace In and Out records.
void VcdeResetClient(VcdeClients& clients, VcdeRequestFrame& frame, const uint8_t* identity);

// What the key lookup tells of a lock's key, for the blocking details.
struct VcdeLockKey {
  bool namedByCode;
  char code;  // 'D', 'V' or another
  uint8_t descriptorFlags;
};
// The waiting client's 20 blocking details: {i32 holder's client number, u32 CRC-32 of
// its identity, u16 its transaction level, u16 0, u32 ms since its lock began (0 when
// unknown), u32 lock kind with the extra bits}.
void VcdeNoteLastRequest(VcdeRequestFrame& frame, const VcdeClient* holder, const VcdeLockKey* key,
                         uint32_t lockKind, uint32_t lockMilliseconds);
