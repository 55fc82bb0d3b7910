/*
 * Describes, without booting anything, a machine with one simulated disk, one file system and
 * three driver images linked into this process.
 */
#include "keld/drivers/testing/keld_boot.h"

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"
#include "keld/drivers/diskfilter/kdf_driver.h"
#include "keld/drivers/fsfilter/kfs_driver.h"
#include "platform/ksim/sim/sim_fs.h"

namespace keld::testing {

namespace {

ksim::DriverImage Image(std::u16string name, PDRIVER_INITIALIZE entry, const KsimMessageTable* messages = nullptr) {
  ksim::DriverImage image;
  image.name = std::move(name);
  image.entry = entry;
  image.messages = messages;
  return image;
}

}  // namespace

ksim::BootPlan InProcessBootPlan(const ksim::SimDiskOptions& options, ksim::SimDisk** disk) {
  ksim::BootPlan plan;
  plan.in_process = {Image(u"KeldDf", KdfDriverEntry), Image(u"KeldFsf", KfsDriverEntry),
                     Image(u"KeldCache", KcDriverEntry, &KcMessageTable)};
  ksim::BootDisk boot_disk;
  boot_disk.letter = u'E';
  // The boot runs this after the function has returned, so options is captured by value. Only the
  // pointer disk is copied: the caller's variable must still exist when the boot makes the disk.
  boot_disk.make = [options, disk] {
    *disk = &ksim::SimDisk::Create(options);
    return (*disk)->pdo();
  };
  plan.disks.push_back(boot_disk);
  plan.file_systems.push_back(ksim::SimFsDriver());
  return plan;
}

}  // namespace keld::testing
