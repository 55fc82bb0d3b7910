// The percentage operations on one open cursor: get by percentage (44) and find
// percentage (45).
//
// The data buffer holds the fraction: a u16 value out of 10,000 (4 bytes in all), or
// the long form, a u32 value, "ExPc" at 4 and a u32 denominator at 8 (data length 12
// or more); fewer than 4 bytes answer 22, a value above the denominator 9. A key k
// orders by its index: get takes the entry of rank min(floor(t x n / d), n - 1),
// stands on it as a keyed get does and answers its key; find answers (in bytes 0-3,
// data length 4 or 12) floor((2i + 1) x d / 2n) for the rank i of the entry the
// cursor stands on in k, else of the first entry at or after the key buffer (none:
// d). Key -1 and -2 go by physical order (store::RecordStore): get makes the record
// current without a key position (-2: in the position order), find takes the
// record's position from bytes 0-3 (43 unless a record lives there). Find changes
// no position; 9 for a file (or index) without records.
//
// Plain functions; the caller holds the cursor's mutex. They block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/cursor.h"
#include "platform/vcde/server/engine_request.h"

namespace vcde::server {

uint16_t getByPercentage(EngineRequest& request, Cursor& cursor);
uint16_t findPercentage(EngineRequest& request, Cursor& cursor);

}  // namespace vcde::server
