// Reaching the engine on its socket, its control requests (frame kind 3) and its
// stop, for vcdectl. Plain functions: thread-safe; they block while they wait for the
// engine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vcde::ctl {

// Whether an engine answers a hello on the socket; `pid`, when given, gets the pid of
// the process that answers (the socket's peer credentials, not anything it sent).
bool engineAnswers(pid_t* pid = nullptr);

// Sends one control request; false when no engine answers. `status` and `text` are
// the engine's answer.
bool sendControl(const std::vector<std::string>& arguments, uint16_t* status, std::string* text);

// Asks the engine to stop and waits until its process has ended (so its lock on the
// root is gone and another engine may start), at most a bounded while. `pid` gets the
// engine's pid once one answered. False with `message` set when no engine answered or
// it had not ended in time.
bool shutdownEngine(pid_t* pid, std::string* message);

}  // namespace vcde::ctl
