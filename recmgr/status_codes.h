// Record-access status codes: the signed 32-bit outcome of every operation of the
// library (0 success, negative failure, positive a warning the caller may go past),
// the one folding of 16-bit engine statuses into that space, and its inverse, which
// the error-text lookup uses to name the engine status behind a folded code.
//
// Pure functions and constants: thread-safe, never block.
#pragma once

#include <cstdint>

// The library's own codes named by its frame.
inline constexpr int32_t kRecmgrNoTableGiven = -1001;
inline constexpr int32_t kRecmgrNoHandleSlot = -1003;
inline constexpr int32_t kRecmgrBadDatabaseHandle = -1010;
inline constexpr int32_t kRecmgrNoMemory = -1011;
inline constexpr int32_t kRecmgrBadSessionHandle = -1104;
inline constexpr int32_t kRecmgrEntryExists = -1303;
inline constexpr int32_t kRecmgrTableUnknown = -1305;
inline constexpr int32_t kRecmgrNotATable = -1310;
inline constexpr int32_t kRecmgrNoFurtherEntry = -1603;
inline constexpr int32_t kRecmgrTypeFirstAttributeDiffers = -3035;
inline constexpr int32_t kRecmgrTypeThirdAttributeDiffers = -3036;
inline constexpr int32_t kRecmgrTypeSecondAttributeDiffers = -3037;
inline constexpr int32_t kRecmgrTypeNotCompatible = -3038;
inline constexpr int32_t kRecmgrSavepointExists = -3054;
inline constexpr int32_t kRecmgrDatabaseLocationNotFound = -3059;
inline constexpr int32_t kRecmgrNotSecured = -3062;
inline constexpr int32_t kRecmgrBadTableName = -3079;
inline constexpr int32_t kRecmgrListingNameUnknown = -3080;
inline constexpr int32_t kRecmgrBadCollatingSequence = -3097;
inline constexpr int32_t kRecmgrLocationTooLong = -3213;
inline constexpr int32_t kRecmgrLoginComponentFailed = -3402;
inline constexpr int32_t kRecmgrSavepointUnknown = -4859;

// Warnings after which the caller may go on.
inline constexpr int32_t kRecmgrNullValue = 1004;
inline constexpr int32_t kRecmgrValueCut = 1006;
inline constexpr int32_t kRecmgrValueCutToColumn = 5203;
inline constexpr int32_t kRecmgrOptionsIgnored = 5211;
inline constexpr int32_t kRecmgrNoNullIndicator = 6005;
inline constexpr int32_t kRecmgrValueOutOfRange = 6006;

// Engine statuses that callers test after folding.
inline constexpr uint16_t kEngineNotOpen = 3;
inline constexpr uint16_t kEngineKeyNotFound = 4;
inline constexpr uint16_t kEngineEndOfFile = 9;
inline constexpr uint16_t kEngineFileNotFound = 12;
inline constexpr uint16_t kEngineDataBufferShort = 22;
inline constexpr uint16_t kEngineOutOfMemory = 101;

// Codes from -3100 down are folded engine statuses.
inline constexpr int32_t kRecmgrFirstFoldedCode = -3100;

// The record-access code of an engine status (0 and negative: success).
int32_t RecmgrMapStatus(int32_t engineStatus);

// The library code of a record-manager file method's answer (CTvrnFile): engine
// statuses are folded, while the library codes that a method answers before any
// request (the location builder's -3213 and -3402) pass as they are; folded, they
// would read as success.
inline int32_t RecmgrFileStatus(int32_t answer) { return answer < 0 ? answer : RecmgrMapStatus(answer); }

// The engine status behind a code of kRecmgrFirstFoldedCode or below, by the inverse
// of RecmgrMapStatus.
int32_t RecmgrEngineStatusOf(int32_t code);
