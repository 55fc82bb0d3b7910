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
      image.messages = &KcMessageTable;
      rig.in_process.push_back(image);
    }
  }
  return rig;
}

void KeldSimMachineTest::BeforeBoot() {
  for (const KeldValue& value : KeldTestProfile()) SetDword(kKeldKey, value.name, value.value);
  for (const KeldValue& value : KeldValues()) SetDword(kKeldKey, value.name, value.value);
  const KeldRig keld = Keld();
  if (keld.disk_filter) {
    SetStrings(kDiskClass, u"UpperFilters", {u"KeldDf"}, true);
    Install(u"KeldDf", 0, u"Filter");
  }
  if (keld.fs_filter) Install(u"KeldFsf", 0, u"FSFilter");
  if (keld.cache) Install(u"KeldCache", 2, u"");
}

void KeldSimMachineTest::Install(std::u16string_view service, ULONG start, std::u16string_view group) {
  SetDword(ServiceKey(service), u"Type", 1);
  SetDword(ServiceKey(service), u"Start", start);
  if (!group.empty()) SetStrings(ServiceKey(service), u"Group", {std::u16string(group)}, false);
}

void KeldSimMachineTest::UnloadCache() {
  PDRIVER_OBJECT cache = machine().FindDriver(u"KeldCache");
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(machine().UnloadDriver(cache), STATUS_SUCCESS);
}

bool KeldSimMachineTest::AddTracked(std::u16string name, ULONG policy) {
  return KcAddTrackedFileByName(name.c_str(), policy) == STATUS_SUCCESS;
}

}  // namespace keld::testing
