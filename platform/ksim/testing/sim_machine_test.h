// ksim::testing::SimMachineTest: a fixture whose machine boots with a simulated disk.
//
// The boot: SimDisk E: (64 MiB, memory store, write cache off, synchronous completion
// unless Rig() says otherwise), SimFs (or its recogniser) as the file system, the
// test's services from their Services keys (Rig().in_process images standing for
// services by name) and, when asked, the recording filter (recording_filter.h) above
// the disk and above SimFs. The tear-down shuts the machine down (after a power cut:
// only its drivers unload) before the machine fixture's checks. PowerCutAndReboot
// freezes the machine, ends it and boots a new one from what was frozen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"
#include "platform/ksim/testing/drivers/recording_filter.h"
#include "platform/ksim/testing/machine_test.h"

namespace ksim::testing {

struct SimRig {
  SimDiskOptions disk;  // of E:
  bool recording = false;
  bool recognizer = false;
  std::vector<DriverImage> in_process;
  std::string system_root;  // where services' "ImagePath" names their images
};

class SimMachineTest : public MachineTest {
 protected:
  virtual SimRig Rig() const { return {}; }
  // Before each boot: registry values the boot reads.
  virtual void BeforeBoot() {}

  void SetUp() override {
    MachineTest::SetUp();
    Boot();
  }
  void TearDown() override {
    machine().ShutDown();
    MachineTest::TearDown();
  }

  SimDisk& Disk(char16_t letter = u'E') {
    EXPECT_EQ(letter, u'E') << "the rig has one disk";
    return *disk_;
  }
  SimFsVolume& Fs(char16_t letter = u'E') {
    SimFsVolume* volume = SimFsVolume::Of(Disk(letter).pdo());
    EXPECT_NE(volume, nullptr) << "E: has no SimFs volume";
    return *volume;
  }
  const std::vector<BootFailure>& BootFailures() const { return failures_; }

  // `dying` runs once the old machine has ended its drivers, before it goes.
  FrozenMachine PowerCutAndReboot(const std::function<void(const FrozenMachine&)>& dying = nullptr) {
    FrozenMachine frozen = machine().PowerCut();
    machine().ShutDown();
    if (dying) dying(frozen);
    ReplaceMachine(RebootProfile(Profile(), frozen));
    machine().Restore(frozen);
    Boot();
    return frozen;
  }

  // Ends the machine in order and boots a fresh one.
  void Restart() {
    machine().ShutDown();
    ReplaceMachine(Profile());
    Boot();
  }

 private:
  void Boot() {
    BeforeBoot();
    const SimRig rig = Rig();
    BootPlan plan;
    plan.in_process = rig.in_process;
    plan.system_root = rig.system_root;
    if (rig.recording) {
      SetStrings(u"System\\CurrentControlSet\\Control\\Class\\DiskDrive", u"UpperFilters", {u"RecordingFilter"}, true);
      SetDword(ServiceKey(u"RecordingFilter"), u"Type", 1);
      SetDword(ServiceKey(u"RecordingFilter"), u"Start", 0);
      SetStrings(ServiceKey(u"RecordingFilter"), u"Group", {u"FSFilter"}, false);
      DriverImage filter;
      filter.name = u"RecordingFilter";
      filter.entry = RecordingFilterDriverEntry;
      plan.in_process.push_back(filter);
    }
    BootDisk disk;
    disk.letter = u'E';
    disk.make = [this, options = rig.disk] {
      disk_ = &SimDisk::Create(options);
      return disk_->pdo();
    };
    plan.disks.push_back(disk);
    plan.file_systems.push_back(rig.recognizer ? SimFsRecognizerDriver() : SimFsDriver());
    failures_ = machine().Boot(plan);
  }

  SimDisk* disk_ = nullptr;
  std::vector<BootFailure> failures_;
};

}  // namespace ksim::testing
