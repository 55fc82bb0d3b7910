// The exports of libw64recmgr.so, as callers declare them. Handles cross as unsigned
// 32-bit values; every result is a record-access status code (recmgr/status_codes.h)
// but RovaIntPower10's truth value. No exception leaves an export.
#pragma once

#include <cstddef>
#include <cstdint>

#define RECMGR_API extern "C" __attribute__((visibility("default")))

// The text of a status code: the host program's string `code + 34999` (empty when it has
// none), then for a folded engine status "(Tavrin Error N)", cut to `size` bytes with
// the terminator; `*length` its length. A null buffer or a size of 0 gets nothing and
// length 0. Answers 0.
RECMGR_API int32_t RovaGetExtErrStr(uint32_t session, int32_t code, char* buffer, int32_t size, int32_t* length);

// A fixed fact about the library by its id, at the start of `buffer`: a number as a
// little-endian integer, a text terminated; never more than `size` bytes (a text is
// cut, a number that does not fit is left out with length 0). Id 6 walks the session
// option names, one per call process-wide, and answers -1603 past the last. Answers 0.
RECMGR_API int32_t RovaGetInfo(uint32_t session, int32_t id, void* buffer, int32_t size, int32_t* length);

// Scales the signed 64-bit value in four 16-bit words (least significant first) by
// 10^power in place. 1; 0 with the words unchanged when the value leaves the 64-bit
// range or a non-zero value divides down to 0.
RECMGR_API uint16_t RovaIntPower10(uint16_t* word0, uint16_t* word1, uint16_t* word2, uint16_t* word3,
                                   int32_t power);

// A new application session from the user name, password and a third text (none:
// empty). Its 32-bit handle goes into the first 4 bytes of `sessionSlot` (0 there when
// none is made); -1003 for a null slot, -1011 without memory.
RECMGR_API int32_t RovaBeginSession(void* sessionSlot, const char* user, const char* password, const char* third);

// Ends the session; its handle answers -1104 from then on, as does every handle that
// is no live session at every session export.
RECMGR_API int32_t RovaEndSession(uint32_t session);

// A session option: kinds 2 (access mode, 2 or 8; 5211 otherwise) and 6 (savepoint
// flag) take the low 32 bits of `value`, kind 3 a text "name,value" (not changed).
RECMGR_API int32_t RovaSetSessionOption(uint32_t session, int32_t kind, intptr_t value, intptr_t fourth);

// 3 and 6 begin the transaction or the named savepoint, 4 commits, 5 rolls back to the
// name (none: the newest unnamed level); other codes answer 0 and do nothing.
RECMGR_API int32_t RovaSetTransact(uint32_t session, int32_t code, const char* savepoint);

// Compares two texts (none: empty) by mode 0 (bytes), 1 (without regard to case) or a
// compare handle; -3097 with `*result` unset for a handle of no valid sequence.
RECMGR_API int32_t RovaStringCompare(uint32_t session, const char* text1, const void* unused1, int32_t mode,
                                     const char* text2, const void* unused2, const void* unused3, int32_t* result);
