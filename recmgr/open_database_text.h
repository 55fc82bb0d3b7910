// The database text that RovaOpenDatabase takes: an optional server part and the
// database part separated by one TAB. With a server part the database opens once on
// that server; without one the path resolver (default mode, a 397-byte area) names the
// server first, and a failing resolver or open falls back to one open with an empty
// server. Both parts are cut to 255 characters.
//
// Pure over its two callables: thread-safe when they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recmgr/path_resolver.h"

inline constexpr size_t kOpenTextChars = 255;
inline constexpr int32_t kOpenResolverArea = 397;

// The path resolver's call (RecmgrResolvePath in mode 0 by default).
using RecmgrResolveCall = std::function<int32_t(const char* location, RecmgrResolvedLocation* result)>;
// The session's open of (server, database); its status.
using RecmgrOpenCall = std::function<int32_t(const char* server, const char* database)>;

// The last open's status.
int32_t RecmgrOpenDatabaseText(const char* text, const RecmgrResolveCall& resolve, const RecmgrOpenCall& open);
