// libw64vcif.so: the engine's client interface, the seven entries by their plain
// names. vcdeID carries one record-manager request to the engine and its answer back
// into the caller's buffers; VcdeidAdmin answers the library's session count; the
// other five are bound by callers but not yet specified, and answer 1.
//
// Thread-safe: each calling thread has its own connection to the engine, so requests
// of several threads run at once. vcdeID blocks until the engine answers. No C++
// exception leaves an entry.
#pragma once

#include <cstdint>

#define VCIF_API extern "C" __attribute__((visibility("default")))

// Status when the engine cannot be reached (also when it goes away mid-request).
inline constexpr uint16_t kVcifEngineUnreachable = 3019;
// Status for a null client record, which a request cannot go without.
inline constexpr uint16_t kVcifBadClientRecord = 160;

// The record-manager call: operation (lock bias in its hundreds), position block (128
// bytes), data buffer, data length (in and out), data buffer size, key buffer, key
// length (in and out), key buffer size, key number, client record (32 bytes). A null
// buffer counts as an empty one of size 0, a null length pointer as length 0; neither
// receives anything. A null position block sends zeros and receives nothing.
VCIF_API uint16_t vcdeID(uint32_t op, void* pos, void* data, uint32_t* dataLen, uint32_t dataBufSize, void* key,
                         uint32_t* keyLen, uint32_t keyBufSize, int32_t keyNo, void* clientRecord);

// f = 2: *ans = the number of this process's client identities that have sent requests
// and not been stopped by a successful op 25; returns 0. Any other f, or a null ans,
// returns 1.
VCIF_API uint16_t VcdeidAdmin(int32_t f, int32_t a, int32_t b, uint32_t* ans, uint32_t* len);

VCIF_API int32_t DBUGetInfo(void*, void*, void*, void*, void*, void*, void*);
VCIF_API int32_t DBUSetInfo(void*, void*, void*, void*, void*);
VCIF_API int32_t DBUStop(void*);
VCIF_API int32_t DBUGetVersion(void*, void*, void*, void*, void*);
VCIF_API int32_t HcmCtrl(void*, void*, void*);
