/*
 * Turns the rig chosen by a test's Keld() into the driver images and registry of the simulated
 * machine. Rig() and BeforeBoot() each call Keld() for themselves, so an override has to give the
 * same answer every time, or the images and the installed services will differ.
 */
#include "keld/drivers/testing/keld_sim_machine_test.h"

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/diskfilter/kdf_driver.h"
#include "keld/drivers/fsfilter/kfs_driver.h"

namespace keld::testing {

namespace {

ksim::DriverImage InProcess(std::u16string name, PDRIVER_INITIALIZE entry) {
  ksim::DriverImage image;
  image.name = std::move(name);
  image.entry = entry;
  return image;
}

}  // namespace

ksim::testing::SimRig KeldSimMachineTest::Rig() const {
  ksim::testing::SimRig rig;
  const KeldRig keld = Keld();
  rig.disk = keld.disk;
  rig.recognizer = keld.recognizer;
  if (keld.disk_filter) {
    rig.in_process.push_back(keld.sys_files ? SysImage(u"KeldDf", KELD_DF_SYS) : InProcess(u"KeldDf", KdfDriverEntry));
  }
  if (keld.fs_filter) {
    rig.in_process.push_back(keld.sys_files ? SysImage(u"KeldFsf", KELD_FSF_SYS)
                                            : InProcess(u"KeldFsf", KfsDriverEntry));
  }
  if (keld.cache) {
    if (keld.sys_files) {
      rig.in_process.push_back(SysImage(u"KeldCache", KELD_CACHE_SYS));
    } else {
      ksim::DriverImage image = InProcess(u"KeldCache", KcDriverEntry);
      // An in-process cache image is given its message table here; the filters' in-process images
      // are given none.
      image.messages = &KcMessageTable;
      rig.in_process.push_back(image);
    }
  }
  return rig;
}

void KeldSimMachineTest::BeforeBoot() { EXPECT_EQ(WriteKeldRegistry(Keld(), KeldValues()), STATUS_SUCCESS); }

void KeldSimMachineTest::UnloadCache() {
  // A failed ASSERT returns from this helper only, so the calling test goes on unless it checks
  // for the failure itself.
  PDRIVER_OBJECT cache = machine().FindDriver(u"KeldCache");
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(machine().UnloadDriver(cache), STATUS_SUCCESS);
}

bool KeldSimMachineTest::AddTracked(std::u16string name, ULONG policy) {
  // This calls the cache code linked into the test process, which is the booted cache only when
  // `sys_files` is false.
  return KcAddTrackedFileByName(name.c_str(), policy) == STATUS_SUCCESS;
}

}  // namespace keld::testing
