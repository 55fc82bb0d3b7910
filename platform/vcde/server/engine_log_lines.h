// The engine program's own lines on its standard error (engine.log when vcdectl starts
// it). Each starts with "vcde[<pid>]: ", so vcdectl can tell its engine's lines from
// those of other engines writing to the same log. Two marks frame a start: the starting
// mark once the root's lock is taken, the serving mark once the socket listens. What the
// engine writes between them (the hooks' and the registry's lines too, which carry no
// pid) is the report of that start; only the lock's holder writes such lines. Plain
// functions and constants: thread-safe, never block.
#pragma once

#include <sys/types.h>

#include <string>

namespace vcde::server {

inline std::string engineLinePrefix(pid_t pid) { return "vcde[" + std::to_string(pid) + "]: "; }

// Followed by the root.
inline constexpr char kStartingMark[] = "starting on the root ";
// Followed by the socket path.
inline constexpr char kServingMark[] = "serving ";

}  // namespace vcde::server
