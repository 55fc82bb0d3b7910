// The handler's side of the engine: the nine services the engine hands over at
// start-up, the two client identification records of the handler's own requests, the
// encoding of a client's file names, the reply of a backup command, and the seven
// requests the handler sends to the engine itself.
//
// Each request function fills local request blocks and buffers only, executes them
// and returns the first nonzero status it meets (the build's result, then the
// engine's), so they may run on several engine threads at once. The bindings are
// written by hookStartup before the callback is registered and read without a lock
// afterwards. Every request blocks until the engine answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backup/eventhook/backup_command.h"
#include "platform/vcde/hook_abi.h"

// The nine service bindings, empty until hookStartup binds them.
extern vcde::hook::HookStartupQueryFn g_engineStartupQuery;        // 0x8106
extern vcde::hook::HookRunRequestFn g_enginePassRequest;           // 0x8102
extern vcde::hook::HookCallbackServiceFn g_engineRegisterCallback;    // 0x8104
extern vcde::hook::HookCallbackServiceFn g_engineUnregisterCallback;  // 0x8105
extern vcde::hook::HookRunRequestFn g_engineExecuteRequest;        // 0x8103
extern vcde::hook::HookBuildRequestFn g_engineBuildRequest;        // 0x8100
extern vcde::hook::HookBuildRequestFn g_engineBuildClientRequest;  // 0x8112
extern vcde::hook::HookReleaseRequestFn g_engineReleaseRequest;    // 0x8101
extern vcde::hook::HookGetCodePageFn g_engineGetCodePage;          // 0x810E

inline constexpr size_t kClientIdSize = 16;
// Sent with every 0x8112 request: bytes 12-13 "SW", byte 15 3.
extern uint8_t g_contextClientId[kClientIdSize];
// Sent with every 0x8100 request: bytes 10-11 the low 16 bits of the process id
// (filled before the first such request; g_ownClientIdFilled then 1), 12-13 "SW",
// byte 15 2.
extern uint8_t g_ownClientId[kClientIdSize];
extern uint16_t g_ownClientIdFilled;

// The name-query reply's room for a name, and the access credential's size.
inline constexpr size_t kNameQueryBufferSize = 1064;
inline constexpr size_t kNameQueryNameOffset = 12;
inline constexpr uint32_t kAccessTokenSize = 11;

// The encoding of the file names in the requests of `request`'s client, or null when
// the engine does not say or names a code page without one (the class library's
// default encoding applies then).
const char16_t* getEngineEncodingName(const vcde::hook::EngineRequestBlock* request);

// Writes `reply` and a zero byte over the command letter and sets the data length to
// 2; 0, or 22 with nothing written when the data length is below 2.
uint16_t writeBackupReply(vcde::hook::EngineRequestBlock* command, BackupReplyChar reply);

// Start (key 4) or end (key 6) continuous operation for the quoted, comma-separated
// list in `data`, in the name of the client of the intercepted request that `copy`
// holds a whole copy of (the build fills it in place). After a nonzero status `data`
// holds the engine's answer.
int32_t startContinuousOperation(vcde::hook::EngineRequestBlock* copy, uint8_t* data, uint32_t dataLen);
int32_t endContinuousOperation(vcde::hook::EngineRequestBlock* copy, uint8_t* data, uint32_t dataLen);

// The name of the file that the intercepted open `request` opened, zero-terminated
// into `dest` (cut to `destSize` bytes); 0, the engine's status, or -1 when the reply
// carries no name.
int32_t getOpenedFileName(const vcde::hook::EngineRequestBlock* request, char* dest, size_t destSize);

// 1 when the extended status of the file on `posBlock` has the flag of value 8 set
// (a roll-in in progress), else 0; `status` gets the build's result or the engine's
// status.
int32_t queryExtendedStatusFlag(uint8_t* posBlock, int32_t* status);

// The handler's own client: close the file on `posBlock`.
int32_t closeFile(uint8_t* posBlock);

// The credential for opening `fileName` (narrow, zero-terminated) into `buffer`
// (`bufferLen` bytes, kAccessTokenSize): on 0 the plain owner name in bytes 0-7 and
// zeros after it.
int32_t getFileAccessToken(const char* fileName, uint8_t* buffer, uint32_t bufferLen);

// The handler's own client: open `fileName` (`nameLen` bytes as the key length) onto
// `posBlock`, with the file's credential when the engine gives one.
int32_t openFile(uint8_t* posBlock, const char* fileName, uint32_t nameLen);
