// The I/O manager's mounts and file transfers, through .sys drivers: a fake disk with
// a probe filter, a file-system filter probe and the probe file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/probe_fs.h"
#include "platform/ksim/testing/probe_drivers.h"

namespace {

using Trace = std::vector<std::string>;

// Tests call Start themselves, because whether there is a recogniser and fast I/O has to be chosen
// before the drivers load.
class IoManagerTest : public ksim::testing::ProbeDriversTest {
 protected:
  // E: on a fake disk under the disk filter ProbeA, and ProbeB following file systems.
  void Start(bool recognizer = false, bool fast_io = false) {
    SetUpperFilters({u"ProbeA"});
    LoadProbe(u"ProbeA");
    // Loaded ahead of the probe file system, so that it is already following when that one
    // registers.
    LoadProbe(u"ProbeB", true);
    disk_ = LoadFakeDisk(0);
    ASSERT_NE(disk_, nullptr);
    ASSERT_EQ(machine().AddDisk(disk_), STATUS_SUCCESS);
    machine().AssignDriveLetter(disk_, u'E');
    LoadProbeFs(recognizer, fast_io);
    // Taking the trace also empties it, so a test's first expectation starts at its own first open
    // and not at the setup.
    TakeTrace();
  }
  PDEVICE_OBJECT disk_ = nullptr;
};

TEST_F(IoManagerTest, TheFirstOpenOfAFileMountsTheVolumeWithTheStorageTopInTheFileSystemsLocation) {
  Start();
  ksim::UserSession& user = User(1000, false);
  HANDLE file;
  ASSERT_EQ(user.OpenFile(u"E:\\data\\orders.dat", 0, &file), STATUS_SUCCESS);
  // ProbeB overwrote its own location's device with the real device (below the disk's
  // filter); the file system's own location still names the top.
  EXPECT_EQ(TakeTrace(), (Trace{"ProbeB: fsctl 1", "ProbeFs: fsctl 1", "ProbeFs: mount on top",
                                "ProbeB: done fsctl 1", "ProbeFs: create"}));
  HANDLE second;
  ASSERT_EQ(user.OpenFile(u"e:\\data\\other.dat", 0, &second), STATUS_SUCCESS);
  // The volume is already mounted, so no fsctl lines appear, and the lower-case letter reaches the
  // same volume.
  EXPECT_EQ(TakeTrace(), (Trace{"ProbeFs: create"}));
  ASSERT_TRUE(disk_->Vpb->Flags & VPB_MOUNTED);
  UNICODE_STRING name{};
  ASSERT_EQ(IoVolumeDeviceToDosName(disk_->Vpb->DeviceObject, &name), STATUS_SUCCESS);
  // Length counts bytes, so the 4 bytes reported make the 2 characters of "E:". The call allocated
  // the buffer, and the test must free it.
  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"E:");
  ExFreePool(name.Buffer);
  EXPECT_EQ(user.Close(file), STATUS_SUCCESS);
  EXPECT_EQ(user.Close(second), STATUS_SUCCESS);
  // Each handle's end sends the cleanup, and the last reference going then sends the close, so the
  // pairs do not interleave.
  EXPECT_EQ(TakeTrace(), (Trace{"ProbeFs: cleanup", "ProbeFs: close", "ProbeFs: cleanup", "ProbeFs: close"}));
}

// Either thread may get to mount and the other must then find the volume mounted. The interleaving
// varies from run to run, so the test counts lines and does not compare the whole trace.
TEST_F(IoManagerTest, FirstOpensFromTwoThreadsMountTheVolumeOnce) {
  Start();
  ksim::UserSession& first = User(1000, false);
  ksim::UserSession& second = User(1001, false);
  NTSTATUS first_status = STATUS_UNSUCCESSFUL;
  NTSTATUS second_status = STATUS_UNSUCCESSFUL;
  HANDLE first_file;
  HANDLE second_file;
  StartThread("first", [&] { first_status = first.OpenFile(u"E:\\a.dat", 0, &first_file); });
  StartThread("second", [&] { second_status = second.OpenFile(u"E:\\b.dat", 0, &second_file); });
  JoinThreads();
  EXPECT_EQ(first_status, STATUS_SUCCESS);
  EXPECT_EQ(second_status, STATUS_SUCCESS);
  const Trace trace = TakeTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ProbeFs: mount on top"), 1) << ::testing::PrintToString(trace);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ProbeFs: create"), 2) << ::testing::PrintToString(trace);
}

// Minor code 1 is the mount and 3 is the load. The first round ends in the recogniser's answer,
// the load follows, and a second round mounts. The follow, register and unfollow lines must fall
// inside the load, before "done fsctl 3", so that the second round already sees the changed
// registrations.
TEST_F(IoManagerTest, ARecognisersAnswerIsFollowedByExactlyOneLoadThenTheRealFileSystemMounts) {
  Start(true);
  ksim::UserSession& user = User(1000, false);
  HANDLE file;
  ASSERT_EQ(user.OpenFile(u"E:\\orders.dat", 0, &file), STATUS_SUCCESS);
  EXPECT_EQ(TakeTrace(), (Trace{"ProbeB: fsctl 1", "ProbeFs: fsctl 1", "ProbeFs: recognise", "ProbeB: done fsctl 1",
                                "ProbeB: fsctl 3", "ProbeFs: fsctl 3", "ProbeFs: load", "ProbeB: follow",
                                "ProbeFs: register", "ProbeB: unfollow", "ProbeB: done fsctl 3", "ProbeB: fsctl 1",
                                "ProbeFs: fsctl 1", "ProbeFs: mount on top", "ProbeB: done fsctl 1",
                                "ProbeFs: create"}));
}

// Start is not called, so this test loads no probe file system and the mount finds nothing to
// accept the disk. The failure must leave the handle null and the VPB unmounted.
TEST_F(IoManagerTest, AFileOnADiskNoFileSystemRecognisesFailsToOpen) {
  SetUpperFilters({});
  PDEVICE_OBJECT disk = LoadFakeDisk(1);
  ASSERT_EQ(machine().AddDisk(disk), STATUS_SUCCESS);
  machine().AssignDriveLetter(disk, u'F');
  ksim::UserSession& user = User(1000, false);
  HANDLE file;
  EXPECT_EQ(user.OpenFile(u"F:\\orders.dat", 0, &file), STATUS_UNRECOGNIZED_VOLUME);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(disk->Vpb->Flags & VPB_MOUNTED);
}

struct TransferCase {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  bool fast_io;      // the file system's fast-I/O entries complete the transfer
  int64_t offset;
  ULONG length;
  NTSTATUS status;
  Trace trace;       // of the write, then of the read
  bool fast_bytes;   // the read answers the fast path's bytes, else what was written
};

class TransferTest : public IoManagerTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, FastIoIsTriedFirstThenAnIrpGoesDownTheStack) {
  const TransferCase& c = GetParam();
  Start(false, c.fast_io);
  ksim::UserSession& user = User(1000, false);
  HANDLE file;
  ASSERT_EQ(user.OpenFile(u"E:\\data\\orders.dat", 0, &file), STATUS_SUCCESS);
  // Drops the mount and create lines, leaving only the transfers to compare.
  TakeTrace();
  std::vector<uint8_t> data(c.length);
  // Gives 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. Neighbouring bytes
  // always differ, so neither the zeroed read buffer nor a run of the fast path's single byte can
  // pass for this data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const IO_STATUS_BLOCK written = user.Write(file, c.offset, data);
  EXPECT_EQ(written.Status, c.status);
  EXPECT_EQ(written.Information, NT_SUCCESS(c.status) ? c.length : 0u);
  std::vector<uint8_t> read(c.length, 0);
  const IO_STATUS_BLOCK answer = user.Read(file, c.offset, read);
  EXPECT_EQ(answer.Status, c.status);
  // Checked before the early return, so a failing transfer must also have taken the expected
  // route.
  EXPECT_EQ(TakeTrace(), c.trace);
  if (!NT_SUCCESS(c.status)) return;
  EXPECT_EQ(answer.Information, c.length);
  // A write that fast I/O completed never reached the disk, so the read returns kProbeFsFastByte
  // throughout, which shows which path supplied the bytes.
  EXPECT_EQ(read, c.fast_bytes ? std::vector<uint8_t>(c.length, kProbeFsFastByte) : data);
}

// The first case follows 512 and 1024 unchanged through ProbeA to the disk, after the fast entry
// declines. The second must show no ProbeA or disk lines at all. The third uses offset 100, which
// the disk refuses, and expects that status back through the filter and file system with
// Information 0.
INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferTest,
    ::testing::Values(
        TransferCase{"IrpsWhenFastIoDeclines", false, 512, 1024, STATUS_SUCCESS,
                     {"ProbeFs: fast write", "ProbeFs: write", "ProbeA: write", "FakeDisk0: write 512 1024",
                      "ProbeA: done write", "ProbeFs: fast read", "ProbeFs: read", "ProbeA: read",
                      "FakeDisk0: read 512 1024", "ProbeA: done read"},
                     false},
        TransferCase{"NoIrpWhenFastIoAnswers", true, 512, 1024, STATUS_SUCCESS,
                     {"ProbeFs: fast write", "ProbeFs: fast read"}, true},
        TransferCase{"TheDisksErrorComesBack", false, 100, 512, STATUS_INVALID_PARAMETER,
                     {"ProbeFs: fast write", "ProbeFs: write", "ProbeA: write", "FakeDisk0: write 100 512",
                      "ProbeA: done write", "ProbeFs: fast read", "ProbeFs: read", "ProbeA: read",
                      "FakeDisk0: read 100 512", "ProbeA: done read"},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
