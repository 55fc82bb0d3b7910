/*
 * Builds the one kernel a process may run, publishes it to the kernel calls, and takes it down
 * again. Most methods simply pass their arguments to the part of KernelContext that does the work,
 * and locking is left to that part. The constructor and destructor carry the order that matters:
 * the kernel is complete before it is published, and its system threads are joined before it is
 * withdrawn. PoolOwnerScope works on the calling thread's record instead.
 */
#include "platform/ksim/core/machine.h"

#include <cstdio>
#include <stdexcept>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/system_info.h"

CCHAR KeNumberProcessors = 0;

namespace ksim {

namespace {
// Raised before use, so the first machine is generation 1 and an empty thread slot's 0 matches no
// machine.
uint64_t last_generation = 0;  // guarded by MachineLock
}  // namespace

Machine::Machine(const MachineProfile& profile) {
  if (profile.processors < 1 || profile.processors > 64) throw std::invalid_argument("ksim: 1 to 64 processors");
  std::lock_guard guard(MachineLock());
  if (RunningKernel()) throw std::logic_error("ksim: another machine runs in this process");
  // If this throws, nothing has been published: the processor count and the running kernel are as
  // before, and only a generation number is used up.
  kernel_ = std::make_unique<KernelContext>(profile, ++last_generation);
  KeNumberProcessors = static_cast<CCHAR>(profile.processors);
  // Comes last, so no thread can find a kernel that is still being built.
  SetRunningKernel(kernel_.get());
}

Machine::~Machine() {
  // System threads need the running kernel to finish, so they are joined while it is still
  // published. MachineLock is not held yet, since a host thread that exits meanwhile takes it in
  // its exit hook.
  kernel_->threads.JoinSystemThreads();
  // Taken after the join, so blocks that the system threads free on their way out do not count as
  // leaks.
  const std::string leaks = kernel_->pool.LeakReport({});
  if (!leaks.empty()) std::fprintf(stderr, "ksim: the machine ends with pool blocks allocated:\n%s", leaks.c_str());
  std::lock_guard guard(MachineLock());
  SetRunningKernel(nullptr);
  KeNumberProcessors = 0;
  // Reset by hand because the guard ends with this body, before members are destroyed: left to the
  // member, the kernel would go after MachineLock is released, when another machine could already
  // be starting.
  kernel_.reset();
}

const MachineProfile& Machine::profile() const { return kernel_->profile; }

Duration Machine::Now() const { return Duration(kernel_->clock.Now()); }

// CurrentThread adopts the caller if needed, because the clock has to know which kernel thread is
// the one that waits.
void Machine::AdvanceBy(Duration time) { kernel_->clock.AdvanceBy(CurrentThread(), time.count()); }

void Machine::RunUntilIdle() { kernel_->clock.RunUntilIdle(CurrentThread()); }

std::vector<Violation> Machine::Violations() const { return kernel_->verifier.Snapshot(); }

std::vector<Violation> Machine::TakeViolations() { return kernel_->verifier.Take(); }

void Machine::AddPoolFaultPlan(const PoolFaultPlan& plan) { kernel_->pool.AddFaultPlan(plan); }

void Machine::ClearPoolFaultPlans() { kernel_->pool.ClearFaultPlans(); }

std::string Machine::PoolLeakReport(std::string_view owner) const { return kernel_->pool.LeakReport(owner); }

void Machine::FailMdlMappings(int count) { kernel_->mdl_faults.FailMappings(count); }

void Machine::FailPageProbes(NTSTATUS status, int count) { kernel_->mdl_faults.FailProbes(status, count); }

void Machine::FailRegistryCalls(int count) { kernel_->registry.FailCalls(count); }

std::vector<LoggedEvent> Machine::Events() const { return kernel_->events.Snapshot(); }

void Machine::FailErrorLogEntries(int count) { kernel_->events.FailAllocations(count); }

void Machine::FailSystemInformation(int count) {
  // Relaxed is enough: the count stands alone and publishes no other data.
  kernel_->system_information_failures.store(count, std::memory_order_relaxed);
}

void Machine::FailWindowCreates(int count) { kernel_->windows.FailCreates(count); }

void Machine::SetAvailablePages(uint64_t pages) { kernel_->available_pages.store(pages, std::memory_order_relaxed); }

void Machine::SetCommittedPages(uint64_t pages) { kernel_->committed_pages.store(pages, std::memory_order_relaxed); }

FrozenMachine Machine::PowerCut() { return kernel_->sim.PowerCut(); }

void Machine::PowerCutAfterWrites(uint64_t writes) { kernel_->sim.PowerCutAfterWrites(writes); }

void Machine::PowerCutAt(Duration time) { kernel_->sim.PowerCutAt(time.count()); }

std::optional<FrozenMachine> Machine::Frozen() const { return kernel_->sim.Frozen(); }

void Machine::Restore(const FrozenMachine& frozen) { kernel_->sim.Restore(frozen); }

const Process& Machine::SystemProcess() const { return kernel_->system_process; }

const Process& Machine::CreateUserProcess(uint32_t user_id, bool administrator) {
  std::lock_guard guard(kernel_->processes_lock);
  // The reference is used after the lock is released, so user_processes must be a container that
  // keeps its elements in place as it grows.
  return kernel_->user_processes.emplace_back(Process{false, user_id, administrator});
}

NTSTATUS Machine::LoadDriver(const DriverImage& image, PDRIVER_OBJECT* driver) {
  return kernel_->loader.Load(image, driver);
}

NTSTATUS Machine::UnloadDriver(PDRIVER_OBJECT driver) { return kernel_->loader.Unload(driver); }

PDRIVER_OBJECT Machine::FindDriver(std::u16string_view service) { return kernel_->loader.Find(service); }

void Machine::AssignDriveLetter(PDEVICE_OBJECT storage, char16_t letter) {
  kernel_->io.AssignDriveLetter(storage, letter);
}

void Machine::FailDosNames(int count) { kernel_->io.file_systems.FailDosNames(count); }

NTSTATUS Machine::AddDisk(PDEVICE_OBJECT pdo) { return kernel_->io.pnp.AddDisk(pdo); }

NTSTATUS Machine::SendPnp(PDEVICE_OBJECT pdo, UCHAR minor) { return kernel_->io.pnp.Send(pdo, minor); }

NTSTATUS Machine::NotifyPagingUsage(PDEVICE_OBJECT pdo, bool in_path) {
  return kernel_->io.pnp.NotifyPagingUsage(pdo, in_path);
}

std::vector<BootFailure> Machine::Boot(const BootPlan& plan) { return kernel_->boot.Boot(plan); }

void Machine::ShutDown() {
  // A machine without power hears no shut-down: its drivers are only unloaded.
  if (!kernel_->sim.PoweredOff()) {
    kernel_->io.shutdown.ShutDown();
    kernel_->io.pnp.PowerDown();
  }
  // Runs with or without power, and last, because the drivers must still be loaded to receive the
  // shut-down and power requests above.
  kernel_->boot.End();
}

PoolOwnerScope::PoolOwnerScope(std::string_view owner) {
  KsimThread* thread = CurrentThread();
  // Keeping the previous owner lets scopes nest: inside "a", a scope for "b" charges blocks to b,
  // and its end returns to a.
  saved_ = thread->pool_owner;
  thread->pool_owner = Kernel().pool.OwnerId(owner);
}

// Looks the thread up again, so a scope must end on the thread that opened it, while the same
// machine runs, and inner scopes before outer ones.
PoolOwnerScope::~PoolOwnerScope() { CurrentThread()->pool_owner = saved_; }

}  // namespace ksim
