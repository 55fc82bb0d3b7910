// What the path resolver reaches outside the library: the operating system's network
// layer ("mpr.dll", loaded at library start), the NetWare client ("CLNWIN32.DLL" probed,
// "CALWIN32.DLL" used; tried once per process on first need), the module helpers that
// load them, the platform kind, this machine's host name, and the pause between retries.
//
// Start and end run in the library's load and unload hooks (no other thread then); the
// entries are only read in between. The NetWare attempt runs under std::call_once.
// Loading a library runs its start-up code and may block on it.
#pragma once

#include <cstdint>

// Platform kinds: the Windows 95 family, the NT family, anything else.
inline constexpr int32_t kRecmgrPlatformWin95 = 6;
inline constexpr int32_t kRecmgrPlatformNt = 2;

// Module helpers: a library by name (at most 255 wide characters), one of its entries,
// its unload. Null for what cannot be loaded or found.
void* RecmgrModuleLoad(const char* name);
void* RecmgrModuleEntry(void* module, const char* entry);
void RecmgrModuleUnload(void* module);

// This machine's host name in UTF-8, terminated, into `out` of `size` bytes (at most
// 1025 are used): 0, or -1 when it is unknown or does not fit.
int32_t RecmgrHostName(char* out, uint32_t size);

using RecmgrGetUniversalName = uint32_t (*)(const char* local, uint32_t level, void* buffer, uint32_t* size);
using RecmgrGetConnection = uint32_t (*)(const char* local, char* remote, uint32_t* length);
using RecmgrNetWareParsePath = uint32_t (*)(const char* path, char* server, uint32_t* connection, char* volume,
                                            char* directory);

// Records the platform kind and loads the network layer named `library` (null: "mpr.dll")
// with its two entries; a missing layer leaves them null. 0.
int32_t RecmgrResolverStart(const char* library = nullptr);
// Unloads the network layer and the NetWare client.
void RecmgrResolverEnd();

int32_t RecmgrPlatformKind();
RecmgrGetUniversalName RecmgrNetworkUniversalName();
RecmgrGetConnection RecmgrNetworkConnection();

// The NetWare client's path parser, null when there is no client (decided once).
RecmgrNetWareParsePath RecmgrNetWareClient();

// Pauses between network-layer retries.
void RecmgrPause(uint32_t milliseconds);

// For tests: the NetWare libraries to try instead of the real names and a fresh decision
// (only while no other thread resolves); the pause (null: sleeping); the platform kind.
void RecmgrNetWareForgetForTesting(const char* probe, const char* client);
void RecmgrSetPauseForTesting(void (*pause)(uint32_t milliseconds));
void RecmgrSetPlatformKindForTesting(int32_t kind);
