// Lays the engine's client interface out as an operator does: runs `vcdectl install
// C:\KORDB` (the tool built beside the test program) on the test's stand-in root.
//
// Blocks the calling thread until the tool has exited (at most a minute).
#pragma once

#include <string>

#include "platform/win32/testing/child_process.h"

namespace vlbackupapi::testing {

// The tool's output goes to the files `out` and `err` ("" keeps the caller's). False,
// with `message` set, when it does not start or does not exit with 0.
inline bool installWithVcdectl(const std::string& out, const std::string& err, std::string* message) {
  vqwin::testing::HostChild ctl(vqwin::testing::program_folder() + "/vcdectl", {"install", "C:\\KORDB"}, out, err);
  if (!ctl.started()) {
    *message = "vcdectl did not start: error " + std::to_string(ctl.spawn_error());
    return false;
  }
  int code = ctl.wait();
  if (code != 0) {
    *message = "vcdectl install exited with " + std::to_string(code);
    return false;
  }
  return true;
}

}  // namespace vlbackupapi::testing
