// What the handler's tests against an engine stand-in process do with vcdectl: run one
// of its commands to its end, and keep a file open in the engine from another process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace sweh::testing {

// Runs `vcdectl args...` (the one beside the test program) on the engine that
// VCDE_SOCKET names: its exit code; `out`, when given, gets what it printed.
int runVcdectl(const vqwin::testing::TempRoot& root, const std::vector<std::string>& args,
               std::string* out = nullptr);

// `vcdectl hold <path>`: the file stays open in the engine, in that process's session,
// until the object goes.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Whether vcdectl said it holds the file.
  bool held() const { return held_; }

 private:
  std::unique_ptr<vqwin::testing::HostChild> child_;
  int release_ = -1;  // closing it ends the hold
  bool held_ = false;
};

}  // namespace sweh::testing
