// For the package's test program: one engine stand-in on a stand-in root of the
// program's own, with the client interface installed as an operator lays it out, for
// the whole run, so that the sessions' begins and ends reach a real engine through the
// real record-access library. Including this header registers it, once per program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vlrec::testing {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<vqwin::testing::TempRoot>();
    engine_ = std::make_unique<vcde::testing::EngineProcess>(*root_);
    ASSERT_TRUE(engine_->start()) << engine_->log();
    std::string message;
    ASSERT_TRUE(vlbackupapi::testing::installWithVcdectl(root_->path() + "/install.out", root_->path() + "/install.err",
                                                         &message))
        << message;
    current_ = engine_.get();
    current_root_ = root_.get();
  }
  // The engine of the run; nil outside it.
  static vcde::testing::EngineProcess* Engine() { return current_; }

  // The operation codes of the requests the engine traced since `trace on`, oldest first.
  static std::vector<uint32_t> TracedOperations() {
    const std::string out = current_root_->path() + "/trace.out";
    vqwin::testing::HostChild ctl(vqwin::testing::program_folder() + "/vcdectl", {"trace", "dump"}, out, "");
    std::vector<uint32_t> operations;
    if (ctl.wait() != 0) return operations;
    std::istringstream lines(vqwin::testing::read_file(out));
    for (std::string line; std::getline(lines, line);) {
      unsigned op = 0;
      if (std::sscanf(line.c_str(), "op=%u", &op) == 1) operations.push_back(op);
    }
    return operations;
  }

  void TearDown() override {
    current_ = nullptr;
    current_root_ = nullptr;
    engine_.reset();
    root_.reset();
  }

 private:
  std::unique_ptr<vqwin::testing::TempRoot> root_;
  std::unique_ptr<vcde::testing::EngineProcess> engine_;
  static inline vcde::testing::EngineProcess* current_ = nullptr;
  static inline vqwin::testing::TempRoot* current_root_ = nullptr;
};

inline ::testing::Environment* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace vlrec::testing
