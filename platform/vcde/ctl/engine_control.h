// Starting and stopping the engine, and its control requests (frame kind 3), for
// vcdectl. Plain functions: thread-safe; they block while they wait for the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcde::ctl {

// Whether an engine answers a hello on the socket.
bool engineAnswers();

// Starts `program` (the vcde beside vcdectl) in the background, its output appended
// to engine.log beside the socket, and waits until the socket answers. False with
// `message` set when it ended before answering or did not answer within the wait.
bool startEngine(const std::string& program, std::string* message, int* pid);

// Sends one control request; false when no engine answers. `status` and `text` are
// the engine's answer.
bool sendControl(const std::vector<std::string>& arguments, uint16_t* status, std::string* text);

// Asks the engine to stop and waits until its socket file is gone (its requests in
// flight answered); false when no engine answered or it did not stop within the wait.
bool shutdownEngine(std::string* message);

}  // namespace vcde::ctl
