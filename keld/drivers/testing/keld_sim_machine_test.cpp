#include "keld/drivers/testing/keld_sim_machine_test.h"

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"
#include "keld/drivers/cache/tracked_database.h"

namespace keld::testing {

ksim::testing::SimRig KeldSimMachineTest::Rig() const {
  ksim::testing::SimRig rig;
  const KeldRig keld = Keld();
  if (keld.cache) {
    if (keld.sys_files) {
      rig.in_process.push_back(SysImage(u"KeldCache", KELD_CACHE_SYS));
    } else {
      ksim::DriverImage image;
      image.name = u"KeldCache";
      image.entry = KcDriverEntry;
      image.messages = &KcMessageTable;
      rig.in_process.push_back(image);
    }
  }
  return rig;
}

void KeldSimMachineTest::BeforeBoot() {
  for (const KeldValue& value : KeldTestProfile()) SetDword(kKeldKey, value.name, value.value);
  for (const KeldValue& value : KeldValues()) SetDword(kKeldKey, value.name, value.value);
  if (Keld().cache) {
    SetDword(ServiceKey(u"KeldCache"), u"Type", 1);
    SetDword(ServiceKey(u"KeldCache"), u"Start", 2);
  }
}

bool KeldSimMachineTest::AddTracked(std::u16string name, ULONG policy) {
  return KcAddTrackedFileByName(name.c_str(), policy) == STATUS_SUCCESS;
}

}  // namespace keld::testing
