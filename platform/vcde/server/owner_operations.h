// The per-file protection data on a cursor: op 29 sets the owner name, op 30 clears it,
// op 41 reads (key -5) or writes (key 0) the security record. None is transactional.
//
// Op 29: the data buffer holds the name and a zero byte (1-8 bytes of name), the key
// buffer the same name, the key number the access mode (bit 0: opens without the name
// get a read-only cursor; bit 1 is stored only). 51 for a name of 0 or more than 8
// bytes, a key buffer that differs, a file that has an owner already (clear it
// first), or a cursor without full access. Op 30: 51 without full access, else the
// owner is gone (also when there was none).
//
// Op 41, key -5: the record into the data buffer (none: data length 0), 22 with its
// first bytes when the buffer is shorter. Key 0: the data buffer's bytes become the
// record (0 bytes: none), 22 above 248; the caller answers 46 on a read-only cursor.
// Other keys: 6.
//
// Plain functions; the caller holds the cursor's mutex. They block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

inline constexpr int32_t kSecurityRecordWrite = 0;
inline constexpr int32_t kSecurityRecordRead = -5;

uint16_t setOwner(EngineRequest& request, Cursor& cursor);
uint16_t clearOwner(Cursor& cursor);
uint16_t securityRecord(EngineRequest& request, Cursor& cursor);

}  // namespace vcde::server
