// runControlCommand: the engine's answers to control frames (kind 3) from vcdectl.
//
// Commands: "shutdown" (the engine stops after the reply), "zmi-fault <Entry>
// <status> [times]" and "zmi-fault clear" (the management interface's fault table),
// "fault start|end <pattern> <status> [times]" (a start or end of continuous operation
// of a file matching the pattern answers the status), "fault co-request-status
// <status> [times]" (every continuous-operation request answers it before touching
// a file), "fault op <op> [--key K] [--path GLOB] <status> [times]" (matching record
// requests answer the status before any work, RequestFaults), "fault clear" (every
// fault, the management ones too), "set rollin-delay-ms N", "set co-support on|off",
// "set version v.r.L v.r.L v.r.L" (the version records, EngineVersion), "set
// reject-max N" (1-65535, the extended reads' reject count, default 4095), "trace
// on|off|dump" (RequestTrace; a dump answers the lines), and "co-list" (one line per
// file in continuous operation or being rolled in: its Windows path, a tab, its
// delta's host path), "set lock-wait-ms N" (the bound of every record-lock wait,
// LockTable). Anything else answers status 1 with a message. Thread-safe;
// never blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcde::server {

// The largest reply a control request gets, header included: a trace dump of 10,000
// lines with long paths fits, and vcdectl reads no more.
inline constexpr uint32_t kMaxControlReplyFrame = 16u << 20;

struct ControlAnswer {
  uint16_t status = 0;
  // For the operator: why a command was refused, what a fault op, set version or
  // trace command did, or the listing of co-list and trace dump; else empty.
  std::string text;
  bool stop = false;  // the engine stops once the answer is sent
};

ControlAnswer runControlCommand(const std::vector<std::string>& arguments);

}  // namespace vcde::server
