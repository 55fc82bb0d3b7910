// ksim::Machine: one simulated Windows machine, the kernel that drivers run on.
//
// A process runs at most one machine at a time (the host and every driver image share
// libvqksim.so): while it lives, every kernel call reaches it. The machine is built
// from a profile (machine_profile.h); this interface is what tests and the machine host
// steer it with: its clock, its verifier's log, pool fault plans and leak reports,
// injected MDL failures, the memory counts and user processes. Thread-safe.
//
// Ending a machine waits for its system threads, which must have ended (else it
// reports them and aborts); the tests' helper threads are joined before. Pool blocks
// still allocated are reported to standard error and freed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/core/process.h"
#include "platform/ksim/core/verifier.h"
#include "platform/ksim/kernel_types.h"
#include "platform/ksim/sim/power_cut.h"
#include "platform/ksim/system/boot.h"
#include "platform/ksim/system/driver_image.h"
#include "platform/ksim/system/error_log.h"
#include "platform/ksim/system/machine_profile.h"

namespace ksim {

struct KernelContext;

class KSIM_EXPORT Machine {
 public:
  // Throws std::logic_error while another machine runs, std::system_error when the host
  // refuses its memory.
  explicit Machine(const MachineProfile& profile = MachineProfile::Standard());
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineProfile& profile() const;

  // Time since the machine started.
  Duration Now() const;
  // Virtual clock: the calling thread waits until `time` has passed on the machine's
  // clock, then until every other kernel thread waits; every wait due by then has been
  // ended. With the real clock it sleeps.
  void AdvanceBy(Duration time);
  // Virtual clock: returns once every other kernel thread waits.
  void RunUntilIdle();

  std::vector<Violation> Violations() const;
  // The log, emptied: a test that provokes violations reads them so.
  std::vector<Violation> TakeViolations();

  void AddPoolFaultPlan(const PoolFaultPlan& plan);
  void ClearPoolFaultPlans();
  // One line per pool block still allocated by `owner` (any owner when empty): its tag,
  // size and owner. Empty when there is none.
  std::string PoolLeakReport(std::string_view owner = {}) const;

  // The next `count` MmGetSystemAddressForMdlSafe calls that would map answer null.
  void FailMdlMappings(int count);
  // The next `count` MmProbeAndLockPages calls raise `status`.
  void FailPageProbes(NTSTATUS status, int count = 1);

  // The next `count` registry calls (Zw* keys and values, RtlQueryRegistryValues) answer
  // STATUS_INSUFFICIENT_RESOURCES.
  void FailRegistryCalls(int count);

  // The event log, oldest first (its last 10,000 entries).
  std::vector<LoggedEvent> Events() const;
  // The next `count` IoAllocateErrorLogEntry calls answer null.
  void FailErrorLogEntries(int count);

  // The next `count` ZwQuerySystemInformation calls answer STATUS_UNSUCCESSFUL.
  void FailSystemInformation(int count);
  // The next `count` KsimWindowCreate calls answer null.
  void FailWindowCreates(int count);

  void SetAvailablePages(uint64_t pages);
  void SetCommittedPages(uint64_t pages);

  // Loads a driver (DriverEntry runs in a system thread): its status; `driver` gets the
  // driver object when it loaded.
  NTSTATUS LoadDriver(const DriverImage& image, PDRIVER_OBJECT* driver = nullptr);
  // Unloads a loaded driver: STATUS_INVALID_DEVICE_REQUEST (it stays) without an unload
  // routine, STATUS_UNSUCCESSFUL (it stays, reported) when devices are left.
  NTSTATUS UnloadDriver(PDRIVER_OBJECT driver);
  // The loaded driver of service `service` (without case), or null.
  PDRIVER_OBJECT FindDriver(std::u16string_view service);

  // Gives storage device `storage` its drive letter: IoVolumeDeviceToDosName answers it,
  // and a named device gets the link "\DosDevices\E:" that "E:\x" paths open through.
  void AssignDriveLetter(PDEVICE_OBJECT storage, char16_t letter);
  // The next `count` IoVolumeDeviceToDosName calls fail.
  void FailDosNames(int count);
  // Adds a disk by its physical device object: AddDevice of each "UpperFilters" driver,
  // then IRP_MN_START_DEVICE to the top of its stack (the start's status).
  NTSTATUS AddDisk(PDEVICE_OBJECT pdo);
  // An IRP_MJ_PNP request of `minor` (stop, surprise removal, removal) to the disk's stack.
  NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minor);
  // A paging usage notification to the disk's stack.
  NTSTATUS NotifyPagingUsage(PDEVICE_OBJECT pdo, bool in_path);
  // Boots the machine from its Services keys and `plan` (boot.h): what failed, in order.
  std::vector<BootFailure> Boot(const BootPlan& plan);
  // IRP_MJ_SHUTDOWN to every device registered for it, in registration order, then a
  // system power request to each disk's stack (neither after a power cut); then the
  // paging files close and the drivers the boot loaded unload, newest first.
  void ShutDown();

  // The power cut: now, at the n-th disk write completed from now on, or at the first
  // disk request at or after `time`. From the cut on the disks answer
  // STATUS_NO_SUCH_DEVICE; the machine's end then unloads its drivers without shut-down
  // requests. Frozen() answers once the cut has happened.
  FrozenMachine PowerCut();
  void PowerCutAfterWrites(uint64_t writes);
  void PowerCutAt(Duration time);
  std::optional<FrozenMachine> Frozen() const;
  // Before its disks are made: this machine reboots `frozen` (its disks' content and
  // SimFs images; the registry comes through the profile: RebootProfile).
  void Restore(const FrozenMachine& frozen);

  const Process& SystemProcess() const;
  // A user token; it lives as long as the machine.
  const Process& CreateUserProcess(uint32_t user_id, bool administrator);

 private:
  std::unique_ptr<KernelContext> kernel_;
};

// For its lifetime, the pool blocks the calling thread allocates are accounted to
// `owner` (a driver's name; the leak reports name it).
class KSIM_EXPORT PoolOwnerScope {
 public:
  explicit PoolOwnerScope(std::string_view owner);
  ~PoolOwnerScope();
  PoolOwnerScope(const PoolOwnerScope&) = delete;
  PoolOwnerScope& operator=(const PoolOwnerScope&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace ksim
