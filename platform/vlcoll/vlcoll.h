// libvlcoll.so: the collation library the client cache opens as "vlcoll.dll" for keys
// whose collating sequence is named (form 0xAE). It serves the sequences of
// named_sequences.h; handles are its own allocations, valid until ISRClose.
//
// ISRInitVcde records the engine's entry and context and answers 0 (the library never
// calls back). ISROpen2 opens the sequence named by 16 UTF-16 units (trailing blanks
// trimmed, matched exactly): 0 and *handle, -1 for an unknown name, -2 out of memory;
// `value` is recorded with the handle. ISRstrcmpEx answers -1, 0 or +1 (form 0 bytes,
// form 1 16-bit units; lengths in bytes). ISRClose answers 0, -1 for a handle it did not
// give. Thread-safe; never blocks beyond a short lock at open and close.
#pragma once

#include <cstdint>

#define VLCOLL_API extern "C" __attribute__((visibility("default")))

VLCOLL_API int32_t ISRInitVcde(void* vcdeEntry, uintptr_t context);
VLCOLL_API int32_t ISROpen2(const char16_t name[16], int32_t value, uintptr_t* handle);
VLCOLL_API int32_t ISRstrcmpEx(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                               uintptr_t handle, uint32_t form);
VLCOLL_API int32_t ISRClose(uintptr_t handle);
