// ksim::testing::MachineTest: a fixture with a fresh machine for each test.
//
// The machine is built from Profile() (the standard profile unless a derived fixture
// says otherwise). The test's thread is a kernel thread from the start, and StartThread
// makes helper threads that are kernel threads from theirs: the virtual clock waits for
// all of them. Helpers are joined at the end of the test (through the kernel), before
// the tear-down asserts the verifier's log empty and every pool block freed. A test that
// provokes violations takes them with TakeViolations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ksim/core/host_thread.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/kernel_types.h"

namespace ksim::testing {

class MachineTest : public ::testing::Test {
 protected:
  virtual MachineProfile Profile() const { return MachineProfile::Standard(); }

  void SetUp() override;
  void TearDown() override;

  Machine& machine() { return *machine_; }
  HostThread& StartThread(std::string name, std::function<void()> body, const Process* process = nullptr);
  void JoinThreads();
  std::vector<Violation> TakeViolations() { return machine_->TakeViolations(); }
  // Loads a driver that must load; it is unloaded (newest first) before the tear-down's
  // checks unless the test unloads it itself.
  PDRIVER_OBJECT LoadDriver(const DriverImage& image);
  void UnloadDriver(PDRIVER_OBJECT driver);
  // A session of a new user process; its handles close before the drivers unload.
  UserSession& User(uint32_t user_id, bool administrator);

 private:
  std::unique_ptr<Machine> machine_;
  std::vector<PDRIVER_OBJECT> drivers_;
  std::vector<std::unique_ptr<UserSession>> users_;
  std::vector<std::unique_ptr<HostThread>> threads_;
};

// A relative kernel timeout of `time`.
inline LARGE_INTEGER Relative(Duration time) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -time.count();
  return timeout;
}

// The reports of `violations`, one per line, for failure messages.
std::string Reports(const std::vector<Violation>& violations);

}  // namespace ksim::testing
