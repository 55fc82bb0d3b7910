// Plug and Play: a disk's stack built from its upper filters, then started; the other
// requests and power reach every filter, top first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::testing::ScriptedDriverTest;
using ksim::testing::Text;

// Written by the filters and the fake disk alike, so its order is the order in which requests
// reached them. It outlives a test, hence the clear in SetUp.
std::vector<std::string> trace;

// Lives in the device's extension memory and goes away with the device. `lower` is what the attach
// returned, the next device for a request.
struct FilterExtension {
  const char* name;
  PDEVICE_OBJECT lower;
};

// Records the request, passes it down unchanged and returns the lower driver's status. For a
// removal it also takes its own device out of the stack.
NTSTATUS FilterPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<FilterExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  std::string entry = std::string(extension->name) + " " + std::to_string(location->MinorFunction);
  if (location->MinorFunction == IRP_MN_DEVICE_USAGE_NOTIFICATION) {
    entry += location->Parameters.UsageNotification.Type == DeviceUsageTypePaging ? " paging" : " other";
    entry += location->Parameters.UsageNotification.InPath ? " in" : " out";
  }
  trace.push_back(entry);
  PDEVICE_OBJECT lower = extension->lower;
  // Read before the IRP goes down: once completed below, the IRP and its stack location may be
  // gone.
  const UCHAR minor = location->MinorFunction;
  // The lower driver reuses this stack location, which suits a filter that sets no completion
  // routine.
  IoSkipCurrentIrpStackLocation(irp);
  const NTSTATUS status = IoCallDriver(lower, irp);
  // The drivers below handle the removal first; the filter's device must exist until that call is
  // back, since `extension` lies inside it.
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
  return status;
}

NTSTATUS FilterPower(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<FilterExtension*>(device->DeviceExtension);
  trace.push_back(std::string(extension->name) + " power");
  // Called while the current stack location is still this filter's, so before the skip.
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(extension->lower, irp);
}

// AddDevice receives no context argument, so the filter's name comes in as a template argument and
// each name gets a function of its own.
template <const char* Name>
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  trace.push_back(std::string("add ") + Name);
  PDEVICE_OBJECT device;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(FilterExtension), nullptr, FILE_DEVICE_DISK, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  *static_cast<FilterExtension*>(device->DeviceExtension) = {Name, IoAttachDeviceToDeviceStack(device, pdo)};
  // A device made outside the driver's entry routine has to clear this flag itself.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// IoDeleteDevice takes the device off the driver's list, so the head moves on until it is null.
// After a removal request has deleted the device there is nothing left to do.
void FilterUnload(PDRIVER_OBJECT driver) {
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    IoDetachDevice(static_cast<FilterExtension*>(device->DeviceExtension)->lower);
    IoDeleteDevice(device);
  }
}

template <const char* Name>
NTSTATUS FilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = AddDevice<Name>;
  driver->MajorFunction[IRP_MJ_PNP] = FilterPnp;
  driver->MajorFunction[IRP_MJ_POWER] = FilterPower;
  driver->DriverUnload = FilterUnload;
  return STATUS_SUCCESS;
}

// Named arrays, because a string literal can't be a template argument.
constexpr char kLower[] = "FilterA";
constexpr char kUpper[] = "FilterB";

// Writes the filter list to the registry and loads the two filters before a test calls AddDisk,
// which reads both. The disk itself is created but not yet added.
class PnpManagerTest : public ScriptedDriverTest {
 protected:
  void SetUp() override {
    ScriptedDriverTest::SetUp();
    trace.clear();
    UNICODE_STRING name = Text(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\DiskDrive");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    // The length is explicit because the names are split by nulls. The literal has 25 written
    // characters, and its own terminator makes 26, or 52 bytes in the value. "Missing" has no
    // driver, so AddDisk must step over it.
    const std::u16string filters(u"FilterA\0Missing\0FilterB\0\0", 26);
    UNICODE_STRING value = Text(u"UpperFilters");
    ASSERT_EQ(ZwSetValueKey(key, &value, 0, REG_MULTI_SZ, const_cast<char16_t*>(filters.data()),
                            static_cast<ULONG>(filters.size() * 2)),
              STATUS_SUCCESS);
    ZwClose(key);
    const std::pair<const char16_t*, PDRIVER_INITIALIZE> filters_to_load[] = {{u"FilterA", FilterEntry<kLower>},
                                                                               {u"FilterB", FilterEntry<kUpper>}};
    for (const auto& [service, entry] : filters_to_load) {
      ksim::DriverImage image;
      image.name = service;
      image.entry = entry;
      LoadDriver(image);
    }
    // The bottom of the stack: it completes every request with success and leaves its mark last in
    // the trace.
    disk_ = CreateDevice(
        [](PDEVICE_OBJECT, PIRP irp) {
          PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
          trace.push_back(location->MajorFunction == IRP_MJ_POWER ? std::string("disk power")
                                                                  : "disk " + std::to_string(location->MinorFunction));
          if (location->MajorFunction == IRP_MJ_POWER) PoStartNextPowerIrp(irp);
          return Complete(irp, STATUS_SUCCESS);
        },
        u"\\Device\\Harddisk0\\DR0", FILE_DEVICE_DISK);
  }
  PDEVICE_OBJECT disk_ = nullptr;
};

TEST_F(PnpManagerTest, EachUpperFilterAddsItsDeviceThenTheTopIsStarted) {
  ASSERT_EQ(machine().AddDisk(disk_), STATUS_SUCCESS);
  // FilterA is attached first and FilterB above it, so the start, minor code 0, arrives in the
  // opposite order to the adds.
  EXPECT_EQ(trace, (std::vector<std::string>{"add FilterA", "add FilterB", "FilterB 0", "FilterA 0", "disk 0"}));
  // Each attached device needs one stack location more than the one below: disk 1, FilterA 2,
  // FilterB 3.
  EXPECT_EQ(IoGetAttachedDeviceReference(disk_)->StackSize, 3);
  // Gives back the reference taken by the check above; two steps up from the disk is FilterB, the
  // top.
  ObDereferenceObject(disk_->AttachedDevice->AttachedDevice);
}

TEST_F(PnpManagerTest, LaterRequestsAndPowerReachTheFiltersInOrder) {
  ASSERT_EQ(machine().AddDisk(disk_), STATUS_SUCCESS);
  // Drops the add and start entries, so the expected list holds later requests alone.
  trace.clear();
  EXPECT_EQ(machine().NotifyPagingUsage(disk_, true), STATUS_SUCCESS);
  EXPECT_EQ(machine().SendPnp(disk_, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(machine().SendPnp(disk_, IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  machine().ShutDown();
  // Removal comes last because it takes both filters off the stack, and nothing sent afterwards
  // would reach them.
  EXPECT_EQ(machine().SendPnp(disk_, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  const std::string usage = std::to_string(IRP_MN_DEVICE_USAGE_NOTIFICATION);
  const std::string stop = std::to_string(IRP_MN_STOP_DEVICE);
  const std::string surprise = std::to_string(IRP_MN_SURPRISE_REMOVAL);
  const std::string remove = std::to_string(IRP_MN_REMOVE_DEVICE);
  EXPECT_EQ(trace, (std::vector<std::string>{"FilterB " + usage + " paging in", "FilterA " + usage + " paging in",
                                             "disk " + usage, "FilterB " + stop, "FilterA " + stop, "disk " + stop,
                                             "FilterB " + surprise, "FilterA " + surprise, "disk " + surprise,
                                             "FilterB power", "FilterA power", "disk power", "FilterB " + remove,
                                             "FilterA " + remove, "disk " + remove}));
  // FilterA detached itself from the disk during the removal.
  EXPECT_EQ(disk_->AttachedDevice, nullptr);
}

}  // namespace
