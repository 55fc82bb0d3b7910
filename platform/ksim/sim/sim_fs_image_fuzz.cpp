// A SimFs image of any bytes, then a mount on a 1 MiB SimDisk and, when it mounts, an
// open, a read and a write of every file it names: no crash, no read past the image,
// no violation, nothing left behind.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"
#include "platform/ksim/testing/fuzz_input.h"

using ksim::testing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ksim::SimFsImage image;
  const bool valid = NT_SUCCESS(ksim::SimFsImage::Parse(bytes, image));
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.processors = 1;
  ksim::Machine machine(profile);
  ksim::FrozenMachine frozen;
  frozen.fs_images[0] = bytes;
  machine.Restore(frozen);
  ksim::SimDiskOptions options;
  options.bytes = 1 << 20;
  ksim::SimDisk& disk = ksim::SimDisk::Create(options);
  Check(machine.AddDisk(disk.pdo()) == STATUS_SUCCESS, "the disk did not start");
  machine.AssignDriveLetter(disk.pdo(), u'E');
  PDRIVER_OBJECT fs = nullptr;
  Check(machine.LoadDriver(ksim::SimFsDriver(), &fs) == STATUS_SUCCESS, "SimFs did not load");
  {
    ksim::UserSession user(machine.CreateUserProcess(1000, false));
    HANDLE volume = nullptr;
    const NTSTATUS mounted = user.OpenFile(u"E:\\", CreateOptions(FILE_OPEN, FILE_DIRECTORY_FILE), &volume);
    // No image at all: the disk is formatted at its first mount.
    const bool fits = bytes.empty() || (valid && image.cluster_count <= options.bytes / image.cluster_size);
    Check(NT_SUCCESS(mounted) == fits, "a mount disagreed with the image loader");
    if (fits) {
      for (const ksim::SimFsFile& file : image.files) {
        HANDLE handle = nullptr;
        if (!NT_SUCCESS(user.OpenFile(u"E:" + file.name, CreateOptions(FILE_OPEN, 0), &handle))) continue;
        std::vector<uint8_t> buffer(4096);
        const IO_STATUS_BLOCK read = user.Read(handle, 0, buffer);
        Check(read.Status == STATUS_SUCCESS || read.Status == STATUS_END_OF_FILE, "a read failed");
        const NTSTATUS written = user.Write(handle, 0, std::vector<uint8_t>(512, 0x5A)).Status;
        Check(written == STATUS_SUCCESS || written == STATUS_DISK_FULL, "a write failed");
        user.Close(handle);
      }
    }
  }
  Check(machine.UnloadDriver(fs) == STATUS_SUCCESS, "SimFs did not unload");
  Check(machine.Violations().empty(), "a violation was recorded");
  Check(machine.PoolLeakReport().empty(), "pool was left behind");
  return 0;
}
