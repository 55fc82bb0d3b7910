// Starting the engine for vcdectl, one engine per root, truthfully reported.
//
// startEngine runs the vcde program in the background (its own session, its output
// appended to engine.log beside the socket) and follows it until it serves: its serving
// mark is in the log and it answers a hello on the socket itself. An engine that already
// answers is reported and nothing is started. When the root's lock is held by another
// engine that is still starting (several starts at once), the start waits until that
// one answers, and reports it; if that one ends without serving, the start tries again.
// The lines the engine wrote while starting (a hook module or a registry store refused)
// are handed back, or, when it did not start, the lines that tell why. A plain function:
// it blocks, at most a bounded while; call it from one thread (it forks).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vcde::ctl {

struct EngineStart {
  enum class Outcome { kStarted, kAlreadyServing, kFailed };
  Outcome outcome = Outcome::kFailed;
  pid_t pid = 0;                    // the engine that serves the root
  std::vector<std::string> report;  // the started engine's start lines, or why it did not start
  std::string message;              // kFailed: what went wrong
};

EngineStart startEngine(const std::string& program);

}  // namespace vcde::ctl
