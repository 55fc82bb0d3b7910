// Booting from the Services keys: the start order the probes record, services that are
// not started, and a failing boot driver that does not stop the boot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/stack_probe.h"
#include "platform/ksim/testing/probe_drivers.h"

namespace {

using ksim::testing::TestImages;

// Gives each test its own system root with loadable images in it, and helpers that write service
// keys and build a plan with one disk, E:, and one file system. Tests describe the services first,
// then boot and compare the trace the probe drivers leave.
class BootTest : public ksim::testing::ProbeDriversTest {
 protected:
  void SetUp() override {
    ProbeDriversTest::SetUp();
    // The test's name is part of the folder, so tests don't share one; clearing it first removes
    // what an interrupted run left.
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("ksim-boot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "System32" / "drivers");
    for (const auto& [file, image] : {std::pair{"stack_probe.sys", TestImages::StackProbe()},
                                      std::pair{"failing_entry.sys", TestImages::FailingEntry()}}) {
      // Links are enough, because is_regular_file in the boot follows them to the real image.
      std::filesystem::create_symlink(image, root_ / "System32" / "drivers" / file);
    }
  }
  void TearDown() override {
    // The machine lets go of its drivers before the folder with their images is removed. For a
    // test that has already shut down, this is a second call.
    machine().ShutDown();
    ProbeDriversTest::TearDown();
    std::filesystem::remove_all(root_);
  }
  void Service(const std::u16string& name, ULONG start, const std::u16string& group,
               const std::u16string& image = u"System32\\drivers\\stack_probe.sys") {
    const std::u16string key = ServiceKey(name);
    SetDword(key, u"Type", 1);
    SetDword(key, u"Start", start);
    // An empty group writes no value at all, which covers the missing Group case in ReadServices.
    if (!group.empty()) SetStrings(key, u"Group", {group}, false);
    SetStrings(key, u"ImagePath", {image}, false);
  }
  ksim::BootPlan Plan() {
    ksim::BootPlan plan;
    // The factory runs inside Boot, so disk_ stays null until then. It captures `this`, so the
    // plan must not outlive the fixture.
    plan.disks.push_back({[this] { return disk_ = LoadFakeDisk(0); }, u'E'});
    plan.file_systems.push_back(SysImage(u"ProbeFs", TestImages::ProbeFs()));
    plan.system_root = root_.string();
    return plan;
  }
  std::filesystem::path root_;
  PDEVICE_OBJECT disk_ = nullptr;
};

TEST_F(BootTest, DriversStartInTheOrderTheirStackNeeds) {
  // ProbeZ filters the disk, so it must be loaded in the boot-start pass, before AddDisk builds
  // the stack.
  SetUpperFilters({u"ProbeZ"});
  Service(u"ProbeZ", 0, u"Filter");
  Service(u"ProbeA", 0, u"FSFilter");
  SetDword(ServiceKey(u"ProbeA"), u"FollowFileSystems", 1);
  Service(u"KsimFailing", 0, u"", u"System32\\drivers\\failing_entry.sys");
  // The boot must report the status the driver's entry gave, not a general one.
  SetDword(ServiceKey(u"KsimFailing"), u"EntryStatus", static_cast<ULONG>(STATUS_NOT_SUPPORTED));
  // "Base" has no rank of its own, so ProbeB sorts by name among the services without a group.
  Service(u"ProbeB", 0, u"Base");
  Service(u"ProbeY", 1, u"");
  Service(u"ProbeX", 2, u"");
  Service(u"ProbeD", 3, u"");
  // By its group this one would come near the front, so its absence from the trace shows that
  // Start 4 is what keeps it out.
  Service(u"ProbeQ", 4, u"Filter");
  Service(u"ProbeM", 0, u"", u"System32\\drivers\\missing.sys");
  // An image outside the system root is not loaded, though the file is there.
  Service(u"ProbeO", 0, u"", u"System32\\..\\System32\\drivers\\stack_probe.sys");
  // One entry with sizes and one without, to cover both ways the path is cut.
  SetStrings(u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management", u"PagingFiles",
             {u"E:\\pagefile.sys 1024 2048", u"E:\\swap\\second.sys"}, true);

  const std::vector<ksim::BootFailure> failures = machine().Boot(Plan());

  // Failures come in load order, and these three share the last rank, so they are sorted by name:
  // KsimFailing, ProbeM, ProbeO.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].what, u"KsimFailing");
  EXPECT_EQ(failures[0].status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(failures[1].what, u"ProbeM");
  EXPECT_EQ(failures[1].status, STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(failures[2].what, u"ProbeO");
  EXPECT_EQ(failures[2].status, STATUS_OBJECT_NAME_NOT_FOUND);
  // What one paging file causes: the create reaches the file system, then the paging notice goes
  // down through the filter to the disk and completes upwards.
  const std::vector<std::string> paging = {"ProbeFs: create paging", "ProbeZ: pnp 22", "FakeDisk0: pnp 22",
                                           "ProbeZ: done pnp 22"};
  std::vector<std::string> expected = {
      // Boot start: Filter, FSFilter, then the others by name.
      "ProbeZ: entry", "ProbeA: entry", "ProbeB: entry",
      // The disk's stack, started.
      "ProbeZ: add", "ProbeZ: pnp 0", "FakeDisk0: pnp 0", "ProbeZ: done pnp 0",
      // The file system registers; the file-system filter loaded before sees it.
      "ProbeA: follow", "ProbeFs: register",
      // E: mounted.
      "ProbeA: fsctl 1", "ProbeFs: fsctl 1", "ProbeFs: mount on top", "ProbeA: done fsctl 1"};
  // Added twice because both files lie on E: and the notice is sent per file, not per disk.
  expected.insert(expected.end(), paging.begin(), paging.end());
  expected.insert(expected.end(), paging.begin(), paging.end());
  // System start, then automatic start; demand and disabled services stay unloaded.
  expected.insert(expected.end(), {"ProbeY: entry", "ProbeX: entry"});
  EXPECT_EQ(TakeTrace(), expected);
}

TEST_F(BootTest, AnInProcessImageStandsForItsServiceInItsPlace) {
  Service(u"ProbeA", 0, u"FSFilter");
  Service(u"ProbeB", 0, u"");
  // No file behind it: only the in-process image can load it, in its place by name.
  Service(u"ProbeC", 0, u"", u"System32\\drivers\\missing.sys");
  Service(u"ProbeD", 2, u"");
  ksim::BootPlan plan = Plan();
  ksim::DriverImage image;
  // Written in lower case to show that the match ignores case; the trace still says "ProbeC", the
  // service's own spelling.
  image.name = u"probec";
  image.entry = StackProbeDriverEntry;
  plan.in_process.push_back(image);

  // No failure means that the missing file behind ProbeC was not looked for.
  EXPECT_TRUE(machine().Boot(plan).empty());

  const std::vector<std::string> trace = TakeTrace();
  const std::vector<std::string> entries = {"ProbeA: entry", "ProbeB: entry", "ProbeC: entry", "ProbeD: entry"};
  std::vector<std::string> seen;
  // Only the entry lines matter here; the disk, mount and file system lines are left out.
  for (const std::string& line : trace) {
    if (line.ends_with(": entry")) seen.push_back(line);
  }
  EXPECT_EQ(seen, entries);
}

TEST_F(BootTest, ShutDownClosesThePagingFilesAndUnloadsNewestFirst) {
  SetUpperFilters({u"ProbeZ"});
  Service(u"ProbeZ", 0, u"Filter");
  Service(u"ProbeY", 2, u"");
  SetStrings(u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management", u"PagingFiles",
             {u"E:\\pagefile.sys"}, true);
  ASSERT_TRUE(machine().Boot(Plan()).empty());
  // Drops the lines of the boot itself, so that the next trace holds the shut-down alone.
  TakeTrace();
  machine().ShutDown();
  // The power requests come first, while the filter is still on the disk; only then is the paging
  // file cleaned up and closed.
  EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"ProbeZ: power", "FakeDisk0: power", "ProbeFs: cleanup",
                                                   "ProbeFs: close"}));
  // The boot's drivers are gone: the disk stands alone again.
  ASSERT_NE(disk_, nullptr);
  // A null AttachedDevice shows that ProbeZ's device has left the stack.
  EXPECT_EQ(disk_->AttachedDevice, nullptr);
}

}  // namespace
