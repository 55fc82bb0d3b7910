// File-system registration and its notification, DOS names, and shut-down notification.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::testing::ScriptedDriverTest;

// Global because the notification routine is a plain function pointer with no context argument;
// SetUp empties it so that one test's notices do not reach the next.
std::vector<std::pair<PDEVICE_OBJECT, bool>> notices;

void Notice(PDEVICE_OBJECT device, BOOLEAN active) { notices.emplace_back(device, active != FALSE); }

class FileSystemRegistryTest : public ScriptedDriverTest {
 protected:
  void SetUp() override {
    ScriptedDriverTest::SetUp();
    notices.clear();
  }
  // The default type is the one that Follow replays to a new follower; other types are heard of
  // only when they change later.
  PDEVICE_OBJECT ControlDevice(ULONG type = FILE_DEVICE_DISK_FILE_SYSTEM) {
    return CreateDevice([](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }, {}, type);
  }
};

// network is registered before the follower arrives and is not a disk file system, so the replay
// names first alone. Unregistering second after the routine is withdrawn must leave the count at
// 3.
TEST_F(FileSystemRegistryTest, AFollowerHearsOfRegisteredFileSystemsAtOnceThenOfLaterChanges) {
  PDEVICE_OBJECT first = ControlDevice();
  PDEVICE_OBJECT network = ControlDevice(FILE_DEVICE_NETWORK_FILE_SYSTEM);
  IoRegisterFileSystem(first);
  IoRegisterFileSystem(network);
  ASSERT_EQ(IoRegisterFsRegistrationChange(driver(), Notice), STATUS_SUCCESS);
  EXPECT_EQ(notices, (std::vector<std::pair<PDEVICE_OBJECT, bool>>{{first, true}}));
  PDEVICE_OBJECT second = ControlDevice();
  IoRegisterFileSystem(second);
  IoUnregisterFileSystem(first);
  EXPECT_EQ(notices, (std::vector<std::pair<PDEVICE_OBJECT, bool>>{{first, true}, {second, true}, {first, false}}));
  IoUnregisterFsRegistrationChange(driver(), Notice);
  IoUnregisterFileSystem(second);
  EXPECT_EQ(notices.size(), 3u);
  IoUnregisterFileSystem(network);
}

TEST_F(FileSystemRegistryTest, AStorageDevicesDosNameIsItsLetterAndCanBeMadeToFail) {
  PDEVICE_OBJECT disk = CreateDevice([](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); },
                                     u"\\Device\\Harddisk1", FILE_DEVICE_DISK);
  machine().AssignDriveLetter(disk, u'E');
  UNICODE_STRING name{};
  ASSERT_EQ(IoVolumeDeviceToDosName(disk, &name), STATUS_SUCCESS);
  // Length is in bytes, so 4 / 2 gives the two characters of "E:".
  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"E:");
  ExFreePool(name.Buffer);
  // The count of 1 is used up by the next call, so the failure for other comes from its having no
  // letter.
  machine().FailDosNames(1);
  EXPECT_FALSE(NT_SUCCESS(IoVolumeDeviceToDosName(disk, &name)));
  PDEVICE_OBJECT other = ControlDevice(FILE_DEVICE_DISK);
  EXPECT_FALSE(NT_SUCCESS(IoVolumeDeviceToDosName(other, &name)));
}

// The devices are created as a, b, c but registered as b, a, c, which tells registration order
// from creation order. c withdraws before the shut-down and must not appear.
TEST_F(FileSystemRegistryTest, ShutdownReachesTheRegisteredDevicesInRegistrationOrder) {
  std::vector<std::string> trace;
  auto recorder = [&trace](std::string name) {
    return [&trace, name](PDEVICE_OBJECT, PIRP irp) {
      trace.push_back(name + " " + std::to_string(IoGetCurrentIrpStackLocation(irp)->MajorFunction));
      return Complete(irp, STATUS_SUCCESS);
    };
  };
  PDEVICE_OBJECT a = CreateDevice(recorder("a"));
  PDEVICE_OBJECT b = CreateDevice(recorder("b"));
  PDEVICE_OBJECT c = CreateDevice(recorder("c"));
  IoRegisterShutdownNotification(b);
  IoRegisterShutdownNotification(a);
  IoRegisterShutdownNotification(c);
  IoUnregisterShutdownNotification(c);
  machine().ShutDown();
  // 16 is IRP_MJ_SHUTDOWN, the only major function either device should have seen.
  EXPECT_EQ(trace, (std::vector<std::string>{"b 16", "a 16"}));
}

}  // namespace
