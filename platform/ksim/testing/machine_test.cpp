/*
 * Builds and tears down the simulated machine around a test and gives tests short ways to start
 * threads, load drivers, open user sessions and write registry values. The fixture keeps the
 * threads, sessions and drivers it hands out in vectors, so that EndMachine can end them in
 * dependency order before it asks the machine for violations and pool leaks. TearDown and
 * ReplaceMachine both go through EndMachine, so a machine replaced in mid-test meets the same
 * checks as the last one.
 */
#include "platform/ksim/testing/machine_test.h"

#include "platform/ksim/irql.h"
#include "platform/ksim/registry.h"
#include "platform/ksim/status_values.h"
#include "platform/ksim/system_threads.h"
#include "platform/ksim/testing/drivers/probe_support.h"

namespace ksim::testing {

void MachineTest::SetUp() {
  machine_ = std::make_unique<Machine>(Profile());
  // The test's own thread is a kernel thread from the start, so the helpers it starts
  // one by one never find themselves alone on the virtual clock.
  KeGetCurrentIrql();
}

void MachineTest::TearDown() { EndMachine(); }

void MachineTest::ReplaceMachine(const MachineProfile& profile) {
  EndMachine();
  machine_ = std::make_unique<Machine>(profile);
  KeGetCurrentIrql();
}

void MachineTest::EndMachine() {
  // Threads go first because their bodies may still use sessions and drivers. Sessions follow
  // while the drivers are still loaded, then the drivers unload, newest first. The checks wait
  // until then, since what a loaded driver still holds could count as a leak, and they precede the
  // reset, which destroys the machine they ask.
  JoinThreads();
  users_.clear();
  while (!drivers_.empty()) UnloadDriver(drivers_.back());
  const std::vector<Violation> violations = machine_->TakeViolations();
  EXPECT_TRUE(violations.empty()) << Reports(violations);
  const std::string leaks = machine_->PoolLeakReport();
  EXPECT_TRUE(leaks.empty()) << leaks;
  machine_.reset();
}

HostThread& MachineTest::StartThread(std::string name, std::function<void()> body, const Process* process) {
  // The unique_ptr keeps the returned reference valid while the vector grows; it dangles once
  // JoinThreads clears the vector.
  return *threads_.emplace_back(std::make_unique<HostThread>(std::move(name), std::move(body), process));
}

PDRIVER_OBJECT MachineTest::LoadDriver(const DriverImage& image) {
  PDRIVER_OBJECT driver = nullptr;
  const NTSTATUS status = machine_->LoadDriver(image, &driver);
  EXPECT_EQ(status, STATUS_SUCCESS) << "loading a driver";
  if (driver) drivers_.push_back(driver);
  return driver;
}

void MachineTest::UnloadDriver(PDRIVER_OBJECT driver) {
  // Taken off the list whatever the unload returns, so the loop in EndMachine ends even when an
  // unload fails.
  std::erase(drivers_, driver);
  EXPECT_EQ(machine_->UnloadDriver(driver), STATUS_SUCCESS) << "unloading a driver";
}

UserSession& MachineTest::User(uint32_t user_id, bool administrator) {
  return *users_.emplace_back(std::make_unique<UserSession>(machine_->CreateUserProcess(user_id, administrator)));
}

void MachineTest::SetValue(std::u16string_view key, std::u16string_view name, ULONG type, const void* data,
                           size_t size) {
  std::u16string path = u"\\Registry\\Machine\\" + std::u16string(key);
  // UNICODE_STRING counts bytes and leaves out the terminator: the key "System" makes a path of 24
  // characters, so both lengths are 48.
  UNICODE_STRING key_name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle;
  ASSERT_EQ(ZwCreateKey(&handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  std::u16string value(name);
  UNICODE_STRING value_name{static_cast<USHORT>(value.size() * 2), static_cast<USHORT>(value.size() * 2),
                            value.data()};
  EXPECT_EQ(ZwSetValueKey(handle, &value_name, 0, type, const_cast<void*>(data), static_cast<ULONG>(size)),
            STATUS_SUCCESS);
  ZwClose(handle);
}

void MachineTest::SetDword(std::u16string_view key, std::u16string_view name, ULONG value) {
  SetValue(key, name, REG_DWORD, &value, sizeof value);
}

void MachineTest::SetStrings(std::u16string_view key, std::u16string_view name,
                             const std::vector<std::u16string>& strings, bool multi) {
  std::u16string data;
  // The strings "a" and "bc" with `multi` become a, 0, b, c, 0, 0: six characters, stored as 12
  // bytes. An empty list with `multi` stores the closing terminator alone.
  for (const std::u16string& text : strings) data += text + u'\0';
  if (multi) data += u'\0';
  SetValue(key, name, multi ? REG_MULTI_SZ : REG_SZ, data.data(), data.size() * sizeof(char16_t));
}

std::u16string MachineTest::ServiceKey(std::u16string_view service) {
  return u"System\\CurrentControlSet\\Services\\" + std::u16string(service);
}

DriverImage MachineTest::SysImage(std::u16string service, std::string file) {
  DriverImage image;
  image.name = std::move(service);
  image.file = std::move(file);
  return image;
}

std::vector<std::string> MachineTest::TakeTrace() {
  const std::vector<LoggedEvent> events = machine_->Events();
  std::vector<std::string> trace;
  // By serial, not place: once the log is full, each new entry pushes out the oldest.
  for (const LoggedEvent& event : events) {
    if (event.serial < traced_) continue;
    if (event.id != static_cast<ULONG>(kProbeTraceId) || event.strings.empty()) continue;
    std::string line;
    for (char16_t c : event.source + u": " + event.strings[0]) line += c < 0x80 ? static_cast<char>(c) : '?';
    trace.push_back(line);
  }
  // Moves past the newest event of whatever kind, so events skipped above are not looked at again
  // by the next call.
  if (!events.empty()) traced_ = events.back().serial + 1;
  return trace;
}

void MachineTest::JoinThreads() {
  for (auto& thread : threads_) thread->Join();
  threads_.clear();
}

std::string Reports(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& violation : violations) text += violation.Report() + "\n";
  return text;
}

}  // namespace ksim::testing
