// Control requests of any code near the cache's, any input and output length, from an
// administrator or another user, through the user path of a booted machine (E:, both
// filters, a tracked file with dirty pages): no answer claims bytes beyond its output,
// and a user without the right changes and lists nothing.
//
// Input: records of u8 caller and code (bit 7: administrator; the rest picks a code of
// the table or a neighbour), u16 output length (modulo 1100), u8 input length and that
// many input bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/testing/keld_boot.h"
#include "keld/drivers/testing/keld_rig.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

constexpr ULONG kCodes[] = {IOCTL_KELD_CONNECT_DISK_FILTER, IOCTL_KELD_CONNECT_FS_FILTER, IOCTL_KELD_FLUSH,
                            IOCTL_KELD_GET_PAGING_FILES,    IOCTL_KELD_ADD_FILE_DEFAULT,  IOCTL_KELD_REMOVE_FILE,
                            IOCTL_KELD_LIST_TRACKED_FILES,  IOCTL_KELD_LIST_CACHED_FILES, IOCTL_KELD_GET_STATUS,
                            IOCTL_KELD_GET_STATISTICS,      IOCTL_KELD_GET_SETTINGS,      IOCTL_KELD_ADD_FILE,
                            IOCTL_KELD_CLEAR_TRACKED_FILES};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
// The code itself (twice as likely), the codes four below and above, another method.
constexpr LONG kNeighbours[] = {0, 0, -4, 4, 1};

bool NeedsRights(ULONG code) {
  switch (code) {
    case IOCTL_KELD_FLUSH:
    case IOCTL_KELD_ADD_FILE_DEFAULT:
    case IOCTL_KELD_REMOVE_FILE:
    case IOCTL_KELD_LIST_TRACKED_FILES:
    case IOCTL_KELD_LIST_CACHED_FILES:
    case IOCTL_KELD_ADD_FILE:
    case IOCTL_KELD_CLEAR_TRACKED_FILES:
      return true;
    default:
      return false;
  }
}

// What a user without the right must leave as it was.
struct Observed {
  std::vector<uint8_t> tracked;
  ULONG dirty = 0;
  size_t events = 0;
  size_t disk_records = 0;
  bool operator==(const Observed&) const = default;
};

Observed Observe(ksim::Machine& machine, ksim::UserSession& administrator, HANDLE control, ksim::SimDisk& disk) {
  Observed observed;
  observed.tracked = administrator.Ioctl(control, IOCTL_KELD_LIST_TRACKED_FILES, {}, 65536).bytes;
  const std::vector<uint8_t> statistics = administrator.Ioctl(control, IOCTL_KELD_GET_STATISTICS, {}, 12).bytes;
  Check(statistics.size() == 12, "the statistics answer");
  observed.dirty = static_cast<ULONG>(statistics[8]) | static_cast<ULONG>(statistics[9]) << 8;
  observed.events = machine.Events().size();
  observed.disk_records = disk.Records().size();
  return observed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.stall_limit = std::chrono::milliseconds(600'000);
  ksim::Machine machine(profile);
  Check(keld::testing::WriteKeldRegistry(keld::testing::KeldRig{}, {{u"EnableEventLogging", 2}}) == STATUS_SUCCESS,
        "the registry");
  ksim::SimDisk* disk = nullptr;
  const ksim::BootPlan plan = keld::testing::InProcessBootPlan({}, &disk);
  Check(machine.Boot(plan).empty(), "the boot");
  {
    ksim::UserSession administrator(machine.CreateUserProcess(500, true));
    ksim::UserSession user(machine.CreateUserProcess(1000, false));
    HANDLE admin_control = nullptr;
    HANDLE user_control = nullptr;
    Check(administrator.OpenDevice(u"\\\\.\\KeldCache", &admin_control) == STATUS_SUCCESS, "the admin's open");
    Check(user.OpenDevice(u"\\\\.\\KeldCache", &user_control) == STATUS_SUCCESS, "the user's open");
    // A tracked file with two dirty pages.
    std::u16string name = u"E:\\f.dat";
    std::vector<uint8_t> add{0xF1, 0, 0, 0, static_cast<uint8_t>((name.size() + 1) * 2), 0};
    for (char16_t c : name) add.insert(add.end(), {static_cast<uint8_t>(c), 0});
    add.insert(add.end(), {0, 0});
    Check(administrator.Ioctl(admin_control, IOCTL_KELD_ADD_FILE, add, 0).status == STATUS_SUCCESS, "the add");
    HANDLE file = nullptr;
    Check(user.OpenFile(name, CreateOptions(FILE_OPEN_IF, 0), &file) == STATUS_SUCCESS, "the file");
    Check(user.Write(file, 0, std::vector<uint8_t>(8192, 0x3C)).Status == STATUS_SUCCESS, "the write");

    for (int record = 0; size >= 4 && record < 24; ++record) {
      const uint8_t selector = Take<uint8_t>(data, size);
      const bool admin = (selector & 0x80) != 0;
      const ULONG pick = selector & 0x7F;
      const ULONG code = static_cast<ULONG>(static_cast<LONG>(kCodes[pick % kCodeCount]) +
                                            kNeighbours[(pick / kCodeCount) % 5]);
      const ULONG output = Take<uint16_t>(data, size) % 1100;
      size_t length = Take<uint8_t>(data, size);
      if (length > size) length = size;
      const std::vector<uint8_t> input(data, data + length);
      data += length;
      size -= length;

      const bool refused = !admin && NeedsRights(code);
      Observed before;
      if (refused) {
        machine.RunUntilIdle();  // no background pass runs under the comparison
        before = Observe(machine, administrator, admin_control, *disk);
      }
      const ksim::IoctlAnswer answer =
          (admin ? administrator : user).Ioctl(admin ? admin_control : user_control, code, input, output);
      if (!NT_ERROR(answer.status)) Check(answer.information <= output, "Information beyond the output");
      Check(answer.bytes.size() <= output, "bytes beyond the output");
      if (refused) {
        Check(answer.status == STATUS_ACCESS_DENIED && answer.information == 0, "a refusal");
        Check(Observe(machine, administrator, admin_control, *disk) == before, "a change without the right");
      }
    }
    user.Close(file);
  }
  machine.ShutDown();
  Check(machine.PoolLeakReport("KeldCache").empty(), "pool left after the shut-down");
  Check(machine.Violations().empty(), "a verifier report");
  return 0;
}
