// libw64zmi.so: the management interface's open-file calls, as the event handler
// imports them. Connection handle -1 addresses the engine on this machine; no connect
// call exists, so -1 is the only handle.
//
// The library connects lazily to the engine's socket (frame.h's socketPath()) and
// keeps one connection and one snapshot of open files for the process; it holds no
// engine state, so it also works inside the engine process, where another engine
// thread answers it. Thread-safe: the calls are serialised by one lock, and a call
// that asks the engine blocks until the engine answers or the connection fails.
// Statuses are those of zmi_protocol.h: 0 success, 7001 handle other than -1, 7002
// null pointer, 7003 buffer too small, 7004 engine unreachable or failing, 7006 index
// out of range, 7008 no snapshot; an injected fault may answer any status.
#pragma once

#include <cstdint>

#define VL_API extern "C" __attribute__((visibility("default")))

// Checks that the engine answers: 0, or 7004. The other calls do not need it.
VL_API uint16_t VlStart(int32_t zero);
// Takes a snapshot of the engine's open cursors (one row each, so a file open twice
// is listed twice) and stores the row count in *count.
VL_API uint16_t VlGetOpenFilesData(int32_t handle, uint32_t* count);
// Copies row `index` of the snapshot, UTF-8 and NUL-terminated, into `buf` of *len
// bytes and sets *len to its length + 1; when *len is smaller, sets *len to that size
// and answers 7003 (so a null `buf` with *len 0 asks for the size).
VL_API uint16_t VlGetOpenFileName(int32_t handle, uint32_t index, uint32_t* len, char* buf);
// Drops the snapshot.
VL_API uint16_t VlFreeOpenFilesData(int32_t handle);
// Closes the connection and drops the snapshot; the next call connects again.
VL_API uint16_t VlDisconnect(int32_t handle);
// As VlDisconnect for the whole library.
VL_API uint16_t VlStop(int32_t zero);
