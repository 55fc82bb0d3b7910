// ksim::testing::MachineTest: a fixture with a fresh machine for each test.
//
// The machine is built from Profile() (the standard profile unless a derived fixture
// says otherwise). The test's thread is a kernel thread from the start, and StartThread
// makes helper threads that are kernel threads from theirs: the virtual clock waits for
// all of them. Helpers are joined at the end of the test (through the kernel), before
// the tear-down asserts the verifier's log empty and every pool block freed. A test that
// provokes violations takes them with TakeViolations. Tests write the registry with
// SetValue (Services keys of the drivers they load), load .sys images with SysImage,
// and read what the probing test drivers traced with TakeTrace.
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
  // Ends the machine as the tear-down does, its checks included, and starts a new one
  // from `profile` (a reboot).
  void ReplaceMachine(const MachineProfile& profile);
  HostThread& StartThread(std::string name, std::function<void()> body, const Process* process = nullptr);
  void JoinThreads();
  std::vector<Violation> TakeViolations() { return machine_->TakeViolations(); }
  // Loads a driver that must load; it is unloaded (newest first) before the tear-down's
  // checks unless the test unloads it itself.
  PDRIVER_OBJECT LoadDriver(const DriverImage& image);
  void UnloadDriver(PDRIVER_OBJECT driver);
  // A session of a new user process; its handles close before the drivers unload.
  UserSession& User(uint32_t user_id, bool administrator);

  // Writes value `name` of "\Registry\Machine\<key>", creating the key.
  void SetValue(std::u16string_view key, std::u16string_view name, ULONG type, const void* data, size_t size);
  void SetDword(std::u16string_view key, std::u16string_view name, ULONG value);
  // REG_SZ with its terminator; `multi`: REG_MULTI_SZ of `strings`, each terminated, then one more.
  void SetStrings(std::u16string_view key, std::u16string_view name, const std::vector<std::u16string>& strings,
                  bool multi);
  // The Services key of `service`, below HKLM.
  static std::u16string ServiceKey(std::u16string_view service);
  // A .sys image the loader copies and opens, loaded as `service`.
  static DriverImage SysImage(std::u16string service, std::string file);
  // What the probing test drivers traced since the last call, "Source: text" in order.
  std::vector<std::string> TakeTrace();

 private:
  void EndMachine();

  std::unique_ptr<Machine> machine_;
  std::vector<PDRIVER_OBJECT> drivers_;
  std::vector<std::unique_ptr<UserSession>> users_;
  std::vector<std::unique_ptr<HostThread>> threads_;
  uint64_t traced_ = 0;  // the serial of the first event not yet taken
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
