// vcdectl's continuous-operation commands: co-start and co-end of named files, the
// engine's op 42 with key 4 (start, going on after errors) and key 6 (end, going on
// after errors). The list text ("A","B") and its length, with the room the engine's
// per-file reply needs, are made here. Prints the status, and each file that failed
// with its own status; returns the exit code (0 success, 1 a failure, 2 usage). Not
// thread-safe (one command per process); blocks on the engine.
#pragma once

#include <string>
#include <vector>

namespace vcde::ctl {

// co-start FILE...
int coStartCommand(const std::vector<std::string>& files);
// co-end FILE...
int coEndCommand(const std::vector<std::string>& files);

}  // namespace vcde::ctl
