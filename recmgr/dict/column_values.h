// The writers behind every dictionary cursor's RetrieveColumn: a text with its
// terminator, a 64-bit, a 32-bit and a 16-bit number, each kept within the caller's buffer. A
// text that does not fit is cut and terminated within the buffer, and a number wider
// than the buffer is not written; all answer 1006 (a value cut to the buffer), else 0.
//
// Pure functions: thread-safe.
#pragma once

#include <cstdint>

// `*returnedLength` (when given) receives the characters written before the terminator.
int32_t RecmgrRetrieveText(const char* text, void* buffer, int32_t bufferLength, int32_t* returnedLength);
// `*returnedLength` (when given) receives 4, or 0 when nothing was written.
int32_t RecmgrRetrieveNumber(int32_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength);
// `*returnedLength` (when given) receives 2, or 0 when nothing was written.
int32_t RecmgrRetrieveNumber16(int16_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength);
// `*returnedLength` (when given) receives 8, or 0 when nothing was written.
int32_t RecmgrRetrieveNumber64(int64_t value, void* buffer, int32_t bufferLength, int32_t* returnedLength);
