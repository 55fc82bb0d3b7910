// The exports of libw64recmgr.so, as callers declare them. Handles cross as unsigned
// 32-bit values; every result is a record-access status code (recmgr/status_codes.h)
// but RovaIntPower10's truth value. No exception leaves an export.
#pragma once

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
