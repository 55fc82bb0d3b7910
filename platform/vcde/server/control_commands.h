// runControlCommand: the engine's answers to control frames (kind 3) from vcdectl.
//
// Commands: "shutdown" (the engine stops after the reply), "zmi-fault <Entry>
// <status> [times]" and "zmi-fault clear" (the management interface's fault table),
// "fault clear" (every fault). The continuous-operation faults ("fault start|end")
// and settings come with continuous operation; until then they answer status 1, as
// does any other command. Thread-safe; never blocks.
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
