// The path resolver: splits a location as a user typed it (drive path, relative path,
// UNC name, path on a network or substituted drive, NetWare-style "server/volume:path")
// into a server, a volume or share and the path on it, and tells where it lies.
//
// Texts are UTF-8; each text handed to the operating system is converted to the default
// code page first and each answer back (the text-encoding layer). The parts are written
// one after the other into the caller's result area, never past its size. Works on the
// caller's buffers only: thread-safe once the library has started; a network-drive
// location may block on the network layer and its 50 ms retry pauses.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of a resolved location.
inline constexpr int32_t kRecmgrLocationUnc = 0x10000000;
inline constexpr int32_t kRecmgrLocationNetWare = 0x20000000;
inline constexpr int32_t kRecmgrLocationThisComputer = 0x30000000;

inline constexpr int32_t kRecmgrPathNotResolved = -6;
inline constexpr int32_t kRecmgrPathTooLong = -7;
inline constexpr int32_t kRecmgrPathPartEmpty = -1;

// The longest location resolved.
inline constexpr size_t kRecmgrMaxLocation = 260;

struct RecmgrResolvedLocation {
  const char* server = nullptr;  // into area, or null
  const char* volume = nullptr;  // into area, or null
  const char* path = nullptr;    // into area
  char* area = nullptr;          // the caller's
  int32_t areaSize = 0;
  int32_t kind = 0;  // 0: not resolved
};

// Mode 0: the default; 1: a drive path on a network drive goes to the network layer
// first; 2 and above: relative locations are taken as they stand. 0, or -6 with the
// location kept as the path (empty when it does not fit the area), kind 0.
int32_t RecmgrResolvePath(const char* location, RecmgrResolvedLocation* result, int32_t mode);

// Splits "server<sep>volume[:]<sep>path" (separators "\" or "/") into the area: 0, -1
// for an empty server or volume part, -7 when the text or its parts do not fit the area.
int32_t RecmgrSplitNetworkPath(const char* text, RecmgrResolvedLocation* result);

// 1 when the text has a ":" beyond its second character and no second ":" after it.
int32_t RecmgrPathHasServerColon(const char* text);
