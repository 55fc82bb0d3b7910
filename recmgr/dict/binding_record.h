// The binding record a table's data file carries (52 bytes, little-endian): kind at 0
// (700 now, 600 from older writers, 248 bytes long), the database name at 4 and the
// table name at 24 (each blank-padded to 20), the count of constraints that refer to
// the table at 44 and of the table's own foreign keys at 46 (16-bit each), and the
// trigger-event flags at 48 (32-bit). The table information keeps it up to date; this
// is the rule it follows, apart from the file.
//
// Pure function: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBindingRecordSize = 52;
inline constexpr size_t kOldBindingRecordSize = 248;
inline constexpr size_t kBindingNameChars = 20;
inline constexpr uint32_t kBindingKind = 700;
inline constexpr uint32_t kOldBindingKind = 600;
inline constexpr int32_t kRecmgrBindingRecordMissing = -3080;
inline constexpr int32_t kRecmgrBindingNamesDiffer = -3085;
inline constexpr int32_t kRecmgrBindingFileTooOld = -3088;
inline constexpr int32_t kRecmgrBindingKindUnknown = -3092;

struct RecmgrBindingChange {
  int32_t status = 0;
  bool write = false;
  uint16_t length = 0;  // the length to write
};

// Operation 0 tidies (value 0: a current record that holds nothing is written empty;
// else a kind-600 record becomes current), 1 and 2 add `value` to a count, 3, 4, 5 and
// 6 set (value not 0) or clear the flag 0x2, 0x4, 0x8 or 0x1. `record` holds the
// `length` bytes read (0: none) in room for 248 and receives what is to be written;
// `names` the 20-byte database name and then the 20-byte table name to match.
RecmgrBindingChange RecmgrApplyBindingOperation(uint8_t* record, size_t length, const uint8_t* names,
                                                int32_t operation, int16_t value);
