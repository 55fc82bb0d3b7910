// runContinuousOperation: op 42 with keys 0, 1, 2, 4, 5 and 6, which put files into
// continuous operation (0, 4) and take them out (1, 2, 5, 6).
//
// Request-level checks come before any file is touched: continuous operation
// switched off answers 41 (data untouched), an injected request fault its status, a
// malformed list 2, and for keys 4, 5 and 6 a data length too small for the
// worst-case reply 22 (for key 5 the worst case is every file in continuous
// operation failing). Per file: a name that cannot be a path (over 260 characters,
// not UTF-8, not mappable) answers 12; a start answers 0, 12, 88 (already in), 85
// (rolling in or injected), 94, 59 or 2; an end 0, 88 (not in), 85 or 2.
// Key 0 is all or nothing (files it started are ended again after a failure); keys 1
// and 2 stop at the first failure; keys 4, 5 and 6 go on and rewrite the data buffer
// to list only the failed entries with their statuses (FileListText::reply), a NUL
// behind them when there is room, the length without it. The overall status is the
// first failure's.
//
// Thread-safe (the file table and each file lock themselves); blocks on disk I/O,
// longest while ending files.
#pragma once

#include <cstdint>

#include "platform/vcde/server/continuous_operation_controls.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

inline constexpr uint16_t kStatusNoContinuousOperation = 41;
inline constexpr size_t kMaxListedNameLength = 260;  // UTF-16 units, as a Windows path

// True for the keys runContinuousOperation serves.
bool isContinuousOperationKey(int32_t key);
uint16_t runContinuousOperation(EngineRequest& request, store::OpenFileTable& files,
                                ContinuousOperationControls& controls);

}  // namespace vcde::server
