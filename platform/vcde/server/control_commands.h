// runControlCommand: the engine's answers to control frames (kind 3) from vcdectl.
//
// Commands: "shutdown" (the engine stops after the reply), "zmi-fault <Entry>
// <status> [times]" and "zmi-fault clear" (the management interface's fault table),
// "fault start|end <pattern> <status> [times]" (a start or end of continuous operation
// of a file matching the pattern answers the status), "fault co-request-status
// <status> [times]" (every continuous-operation request answers it before touching
// a file), "fault clear" (every fault, the management ones too), "set rollin-delay-ms
// N", "set co-support on|off", and "co-list" (one line per file in continuous
// operation or being rolled in: its Windows path, a tab, its delta's host path).
// Anything else answers status 1 with a message. Thread-safe; never blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcde::server {

struct ControlAnswer {
  uint16_t status = 0;
  std::string text;  // for the operator; empty on success
  bool stop = false;  // the engine stops once the answer is sent
};

ControlAnswer runControlCommand(const std::vector<std::string>& arguments);

}  // namespace vcde::server
