#include "platform/ksim/testing/machine_test.h"

#include "platform/ksim/irql.h"
#include "platform/ksim/status_values.h"

namespace ksim::testing {

void MachineTest::SetUp() {
  machine_ = std::make_unique<Machine>(Profile());
  // The test's own thread is a kernel thread from the start, so the helpers it starts
  // one by one never find themselves alone on the virtual clock.
  KeGetCurrentIrql();
}

void MachineTest::TearDown() {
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
  std::erase(drivers_, driver);
  EXPECT_EQ(machine_->UnloadDriver(driver), STATUS_SUCCESS) << "unloading a driver";
}

UserSession& MachineTest::User(uint32_t user_id, bool administrator) {
  return *users_.emplace_back(std::make_unique<UserSession>(machine_->CreateUserProcess(user_id, administrator)));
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
