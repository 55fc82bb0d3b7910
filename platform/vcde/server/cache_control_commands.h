// runCacheControlCommand: the control commands of the cache sessions.
//
// "cache-sessions" (one line per session), "cache-log on|off|dump", "cache-fault sub
// <n> <status> [times]" (0 times clears it), "cache-push <path> <page> <kind>" (the
// entry goes to every session that opened the file, as a change's would), "set
// cache-version A B", "set nl-version-length N" (0-8), "set page-compress on|off".
// None for any other command. Thread-safe; never blocks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/control_commands.h"

namespace vcde::server {

std::optional<ControlAnswer> runCacheControlCommand(const std::vector<std::string>& arguments, CacheSessions& cache);

}  // namespace vcde::server
