// The network layer's fourteen entries (libW3NETL260.so), as the client cache engine
// binds them by name. Every entry is extern "C" and answers a uint32_t whose low 16
// bits are the status: 0; 3019 the engine is unreachable, refused the connection or
// went away; 3130 a notification wait timed out (wait again); 3131 the notify stream
// ended; 22 a block outside 16-65,536 bytes or above the capacity, or a reply longer
// than the capacity (nothing copied); 2 an unknown session; else the engine's status.
// Every reply area comes with its capacity. Thread-safe.
#pragma once

#include <cstdint>

#define NETL_API __attribute__((visibility("default")))

extern "C" {

inline constexpr uint32_t kNlStatusUnreachable = 3019;
inline constexpr uint32_t kNlStatusWaitTimedOut = 3130;
inline constexpr uint32_t kNlStatusStreamEnded = 3131;
inline constexpr uint32_t kNlStatusBlockSize = 22;
inline constexpr uint32_t kNlStatusUnknownSession = 2;
inline constexpr uint32_t kNlStatusNotServed = 1;

// The routine nlWaitForVQRespond calls once per notify frame: `count` entries of 12
// bytes {u32 file id, u32 page, u32 kind}.
using NlNotifyRoutine = void (*)(uint32_t session, uint32_t count, const uint8_t* entries);

// 0, or VCDE_NL_INIT_STATUS when that is set.
NETL_API uint32_t nlInitialize(uint32_t pid);
// 0; closes every connection of the process.
NETL_API uint32_t nlDeinitialize(uint32_t pid);
NETL_API uint32_t nlOpenSessionByNameWithProcessID(uint32_t* session, const char* serverName, uint32_t p38, uint32_t p30,
                                          uint32_t p26, uint32_t ownerPid);
NETL_API uint32_t nlCloseSession(uint32_t session);
// `notify` and `nameArea` may be the same area: the notify handle goes there; `flag`
// gets 1 (start a listener).
NETL_API uint32_t nlOpenSqlNotifySession(uint32_t* notify, void* nameArea, uint32_t* flag, uint32_t session);
NETL_API uint32_t nlCloseSqlNotifySession(uint32_t session);
// Waits VCDE_NL_WAIT_MS (default 1,000) on the session's notify stream.
NETL_API uint32_t nlWaitForVQRespond(uint32_t session, NlNotifyRoutine routine);
// Sends bytes [0, u16 @0) of `request` and copies the reply over `reply` (the same
// buffer as the cache calls it); every call but the wait gives up after
// VCDE_NL_TIMEOUT_MS (default 60,000) with 3019.
NETL_API uint32_t nlTransactRequestWithProcessID(uint32_t session, const void* request, void* reply, uint32_t capacity,
                                        uint32_t ownerPid);
NETL_API uint32_t nlGetAuthenticationContext(uint32_t p26, uint32_t p34, uint32_t p30, const char* serverName, void* reply,
                                    uint32_t capacity);
NETL_API uint32_t nlGetSessionInfo(uint32_t session, uint32_t p38, void* reply, uint32_t capacity);
NETL_API uint32_t nlGetEngineVersion(uint32_t session, void* reply, uint32_t capacity);
// Resolved by the cache, never called: they answer 1.
NETL_API uint32_t nlOpenSessionByName(...);
NETL_API uint32_t nlTransactRequest(...);
NETL_API uint32_t nlNormalizePath(...);

}  // extern "C"
