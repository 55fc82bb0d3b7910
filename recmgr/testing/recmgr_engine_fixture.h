// RecmgrEngineFixture: the record-access library's tests against the engine stand-in.
// Each test gets its own stand-in root, an engine process on it, the client interface
// installed as an operator lays it out (`vcdectl install C:\KORDB`, which the
// library's binding finds through the installation key), and a capability decision of
// its own (forgotten before and after). Helpers set a version profile, record and read
// the engine's trace, and register "Velqor.DBUtility" where a test needs it.
//
// Engine requests run on a worker thread (onWorker): the client interface keeps its
// connection per thread, and keeping that state off the main thread keeps the leak
// checker's exit scan clear of it. The fixture itself is used from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"

namespace recmgr::testing {

// One line of `vcdectl trace dump`.
struct TraceLine {
  uint32_t op = 0;
  int32_t key = 0;
  uint32_t dataLengthIn = 0;
  uint32_t dataLengthOut = 0;
  uint32_t keyLengthIn = 0;
  uint32_t keyLengthOut = 0;
  uint32_t status = 0;
  std::string path;
  std::string text;  // the whole line, for messages
};

// The three version records `vcdectl set version` takes.
struct VersionProfile {
  const char* first;
  const char* second;
  const char* third;
};
inline constexpr VersionProfile kDefaultProfile{"11.30.N", "0.0.0", "0.0.0"};  // neither flag
inline constexpr VersionProfile kUriProfile{"11.30.N", "11.30.W", "0.0.0"};     // URI naming, local engine
inline constexpr VersionProfile kServerProfile{"11.30.N", "0.0.0", "11.30.T"};  // URI naming only

class RecmgrEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `body` on a thread of its own and waits for it.
  static void onWorker(const std::function<void()>& body);

  void setVersion(const VersionProfile& profile);
  void traceOn();
  // The lines recorded since traceOn, oldest first.
  std::vector<TraceLine> traceLines();
  // A control command as vcdectl sends it; the engine's status.
  uint16_t control(const std::vector<std::string>& arguments) { return engine_.control(arguments); }
  void registerDbUtility();

  // Host path of a Windows path on drive C.
  std::string hostPath(const std::string& windowsPath) const;

  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
};

}  // namespace recmgr::testing
