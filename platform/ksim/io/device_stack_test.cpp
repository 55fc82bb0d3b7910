// Names, links, device stacks and the file objects of IoGetDeviceObjectPointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/probe_drivers.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::testing::Dispatch;
using ksim::testing::ScriptedDriverTest;
using ksim::testing::Text;

// Both helpers write the name and major function to trace_ before the request moves on, so the
// vector shows the order in which devices see it. A Recorder completes the request and belongs at
// the bottom of a stack; a Passer hands it to the device below.
class DeviceStackTest : public ScriptedDriverTest {
 protected:
  // A dispatch that records each major function it sees and succeeds.
  Dispatch Recorder(std::string name) {
    // name is captured by value because the dispatch runs long after Recorder has returned.
    return [this, name](PDEVICE_OBJECT, PIRP irp) {
      trace_.push_back(name + " " + std::to_string(IoGetCurrentIrpStackLocation(irp)->MajorFunction));
      return Complete(irp, STATUS_SUCCESS);
    };
  }
  // A filter's dispatch that records and passes down.
  Dispatch Passer(std::string name) {
    return [this, name](PDEVICE_OBJECT device, PIRP irp) {
      trace_.push_back(name + " " + std::to_string(IoGetCurrentIrpStackLocation(irp)->MajorFunction));
      return Skip(device, irp);
    };
  }
  std::vector<std::string> trace_;
};

// The second name differs from the first only in case, so the collision also shows that device
// names are compared without it.
TEST_F(DeviceStackTest, ATakenNameAndAMissingOneAnswerTheirStatuses) {
  CreateDevice(Recorder("x"), u"\\Device\\X");
  UNICODE_STRING name = Text(u"\\device\\x");
  PDEVICE_OBJECT second = nullptr;
  EXPECT_EQ(IoCreateDevice(driver(), 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &second),
            static_cast<NTSTATUS>(0xC0000035));
  // IoCreateDevice clears the result before it tries the name, so a refused name leaves null here.
  EXPECT_EQ(second, nullptr);
  UNICODE_STRING missing = Text(u"\\Device\\Nothing");
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  EXPECT_EQ(IoGetDeviceObjectPointer(&missing, FILE_ALL_ACCESS, &file, &device), static_cast<NTSTATUS>(0xC0000034));
}

TEST_F(DeviceStackTest, LinksResolveWithoutCaseAndOpensReachTheCreateRoutine) {
  PDEVICE_OBJECT target = CreateDevice(Recorder("x"), u"\\Device\\Echo");
  UNICODE_STRING link = Text(u"\\DosDevices\\Echo");
  UNICODE_STRING device_name = Text(u"\\Device\\Echo");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &device_name), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &device_name), STATUS_OBJECT_NAME_COLLISION);
  for (std::u16string_view path : {u"\\??\\ECHO", u"\\dosdevices\\echo", u"\\DEVICE\\echo"}) {
    UNICODE_STRING text = Text(path);
    PFILE_OBJECT file = nullptr;
    PDEVICE_OBJECT top = nullptr;
    ASSERT_EQ(IoGetDeviceObjectPointer(&text, FILE_ALL_ACCESS, &file, &top), STATUS_SUCCESS);
    EXPECT_EQ(top, target);
    EXPECT_EQ(file->DeviceObject, target);
    // ReferenceCount follows the open file, 1 while it is held and 0 after. It is not the header's
    // reference count, which starts at 1 for the device itself.
    EXPECT_EQ(target->ReferenceCount, 1);
    ObDereferenceObject(file);
    EXPECT_EQ(target->ReferenceCount, 0);
  }
  // Each open sent CREATE; each last reference CLEANUP then CLOSE.
  const std::vector<std::string> one = {"x 0", "x 18", "x 2"};
  // Three opens with three requests each give nine entries, and their order shows that each file
  // is closed before the next is opened.
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(trace_, expected);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
  // Deleting the link under one prefix must remove it under the other too.
  UNICODE_STRING gone = Text(u"\\??\\Echo");
  PFILE_OBJECT file;
  PDEVICE_OBJECT top;
  EXPECT_EQ(IoGetDeviceObjectPointer(&gone, FILE_ALL_ACCESS, &file, &top), STATUS_OBJECT_NAME_NOT_FOUND);
}

// Both filters are attached to disk by name, yet the second lands on the first, because attaching
// climbs to the top of the stack before it links.
TEST_F(DeviceStackTest, TheNamedDeviceAnswersTheTopOfItsStack) {
  PDEVICE_OBJECT disk = CreateDevice(Recorder("disk"), u"\\Device\\Harddisk0", FILE_DEVICE_DISK);
  PDEVICE_OBJECT lower_filter = AttachDevice(Passer("first"), disk);
  PDEVICE_OBJECT upper_filter = AttachDevice(Passer("second"), disk);
  EXPECT_EQ(Lower(upper_filter), lower_filter);
  EXPECT_EQ(disk->AttachedDevice, lower_filter);
  UNICODE_STRING name = Text(u"\\Device\\Harddisk0");
  PFILE_OBJECT file;
  PDEVICE_OBJECT top;
  ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &top), STATUS_SUCCESS);
  EXPECT_EQ(top, upper_filter);
  // The disk starts with a StackSize of 1 and each attachment sets one more than the device below:
  // 2 for the first filter, 3 for the second.
  EXPECT_EQ(top->StackSize, 3);
  PDEVICE_OBJECT referenced = IoGetAttachedDeviceReference(disk);
  EXPECT_EQ(referenced, upper_filter);
  // Balances the reference IoGetAttachedDeviceReference took; without it the upper filter's block
  // would outlive its deletion.
  ObDereferenceObject(referenced);
  ObDereferenceObject(file);
  // Each request runs through the whole stack from the top before the next one starts, since
  // Passer records on the way down only.
  EXPECT_EQ(trace_, (std::vector<std::string>{"second 0", "first 0", "disk 0", "second 18", "first 18", "disk 18",
                                              "second 2", "first 2", "disk 2"}));
}

// The filter's fast-I/O detach: it detaches from the dying device and deletes its own.
std::vector<std::pair<PDEVICE_OBJECT, PDEVICE_OBJECT>> detaches;

// The pair is noted first, as both calls below may free a device. Detaching drops only the
// attachment's reference on target; target's own is still held by the IoDeleteDevice that led
// here.
void DetachAndDelete(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  detaches.emplace_back(source, target);
  IoDetachDevice(target);
  IoDeleteDevice(source);
}

// Deleting the volume leads into DetachAndDelete, which runs a nested IoDeleteDevice for the
// filter. That works only because the outer call has released the stack lock by then.
TEST_F(DeviceStackTest, DeletingADeviceWithOneAttachedCallsTheAttachedDriversDetach) {
  FAST_IO_DISPATCH fast_io{};
  fast_io.SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH);
  fast_io.FastIoDetachDevice = DetachAndDelete;
  driver()->FastIoDispatch = &fast_io;
  detaches.clear();
  PDEVICE_OBJECT volume = CreateDevice(Recorder("volume"));
  PDEVICE_OBJECT filter = AttachDevice(Passer("filter"), volume);
  IoDeleteDevice(volume);
  ASSERT_EQ(detaches.size(), 1u);
  EXPECT_EQ(detaches[0].first, filter);
  EXPECT_EQ(detaches[0].second, volume);
  // Both devices belonged to this driver, so an empty list shows that the outer and the nested
  // deletion each unlinked their own.
  EXPECT_EQ(driver()->DeviceObject, nullptr);
  // fast_io is a local of this test, so the driver must not keep pointing at it once the test
  // returns.
  driver()->FastIoDispatch = nullptr;
}

// The entry is filled in both times, so only the declared size decides. A size equal to the
// entry's offset ends just before it; the full size covers it.
TEST_F(DeviceStackTest, AShortFastIoTableHasNoDetachEntry) {
  FAST_IO_DISPATCH fast_io{};
  fast_io.SizeOfFastIoDispatch = offsetof(FAST_IO_DISPATCH, FastIoDetachDevice);
  fast_io.FastIoDetachDevice = DetachAndDelete;
  EXPECT_FALSE(FastIoHas(&fast_io, &FAST_IO_DISPATCH::FastIoDetachDevice));
  fast_io.SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH);
  EXPECT_TRUE(FastIoHas(&fast_io, &FAST_IO_DISPATCH::FastIoDetachDevice));
}

// The same through .sys drivers: disks whose stacks Plug and Play builds from two probes.
class DiskStackTest : public ksim::testing::ProbeDriversTest {
 protected:
  // The filter list is set before the disks are added. ProbeA comes first in it and so ends up
  // nearest the disk, with ProbeB on top.
  void SetUp() override {
    ProbeDriversTest::SetUp();
    SetUpperFilters({u"ProbeA", u"ProbeB"});
    lower_ = LoadProbe(u"ProbeA");
    upper_ = LoadProbe(u"ProbeB");
  }
  PDRIVER_OBJECT lower_ = nullptr;
  PDRIVER_OBJECT upper_ = nullptr;
};

// Two disks show that the filters add a device for each disk, not just once. Adding runs from the
// bottom up, the start request (pnp 0) from the top down, and the "done" lines from the bottom up
// again.
TEST_F(DiskStackTest, EachDiskGetsEveryUpperFiltersDeviceThenItsStartAtTheTop) {
  for (ULONG number : {0u, 1u}) {
    PDEVICE_OBJECT disk = LoadFakeDisk(number);
    ASSERT_NE(disk, nullptr);
    // Drops what loading the disk recorded, so the comparison below sees only AddDisk.
    TakeTrace();
    ASSERT_EQ(machine().AddDisk(disk), STATUS_SUCCESS);
    const std::string self = "FakeDisk" + std::to_string(number);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"ProbeA: add", "ProbeB: add", "ProbeB: pnp 0", "ProbeA: pnp 0",
                                                     self + ": pnp 0", "ProbeA: done pnp 0", "ProbeB: done pnp 0"}));
  }
}

// The name is spelled in another case than the device's. top is the upper filter's device while
// file->DeviceObject stays the named disk, and the cleanup and close still enter at the top.
TEST_F(DiskStackTest, TheDisksNameAnswersTheTopOfItsStackAndTheLastReferenceClosesThere) {
  PDEVICE_OBJECT disk = LoadFakeDisk(0);
  ASSERT_EQ(machine().AddDisk(disk), STATUS_SUCCESS);
  UNICODE_STRING name = Text(u"\\Device\\HARDDISK0\\dr0");
  PFILE_OBJECT file;
  PDEVICE_OBJECT top;
  TakeTrace();
  ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &top), STATUS_SUCCESS);
  EXPECT_EQ(top->DriverObject, upper_);
  EXPECT_EQ(top->StackSize, 3);
  EXPECT_EQ(file->DeviceObject, disk);
  ObDereferenceObject(file);
  // Three requests with five lines each, 15 in all: three on the way down and two from the filters
  // as the request comes back.
  std::vector<std::string> expected;
  for (const char* irp : {"create", "cleanup", "close"}) {
    for (const char* line : {"ProbeB: ", "ProbeA: ", "FakeDisk0: ", "ProbeA: done ", "ProbeB: done "}) {
      expected.push_back(line + std::string(irp));
    }
  }
  EXPECT_EQ(TakeTrace(), expected);
}

// One disk is taken through its later life in order: paging use, stop, surprise removal,
// shut-down, removal. The expected trace is built in the same order, so moving a call above means
// moving its lines below.
TEST_F(DiskStackTest, LaterPnpRequestsAndPowerPassTheFiltersTopFirst) {
  PDEVICE_OBJECT disk = LoadFakeDisk(0);
  ASSERT_EQ(machine().AddDisk(disk), STATUS_SUCCESS);
  TakeTrace();
  EXPECT_EQ(machine().NotifyPagingUsage(disk, true), STATUS_SUCCESS);
  EXPECT_EQ(machine().SendPnp(disk, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(machine().SendPnp(disk, IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  machine().ShutDown();
  EXPECT_EQ(machine().SendPnp(disk, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  std::vector<std::string> expected;
  for (UCHAR minor : {IRP_MN_DEVICE_USAGE_NOTIFICATION, IRP_MN_STOP_DEVICE, IRP_MN_SURPRISE_REMOVAL}) {
    const std::string irp = "pnp " + std::to_string(minor);
    expected.insert(expected.end(), {"ProbeB: " + irp, "ProbeA: " + irp, "FakeDisk0: " + irp, "ProbeA: done " + irp,
                                     "ProbeB: done " + irp});
  }
  // Power has no "done" lines, unlike the pnp requests around it: the filters record it on the way
  // down only.
  expected.insert(expected.end(), {"ProbeB: power", "ProbeA: power", "FakeDisk0: power"});
  const std::string remove = "pnp " + std::to_string(IRP_MN_REMOVE_DEVICE);
  expected.insert(expected.end(), {"ProbeB: " + remove, "ProbeA: " + remove, "FakeDisk0: " + remove,
                                   "ProbeA: done " + remove, "ProbeB: done " + remove,
                                   // ProbeA deletes its device while ProbeB's is still above it.
                                   "ProbeB: detach"});
  EXPECT_EQ(TakeTrace(), expected);
  // Each filter left the stack at the removal.
  EXPECT_EQ(disk->AttachedDevice, nullptr);
}

}  // namespace
