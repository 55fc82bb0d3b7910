// Loading and unloading drivers: fresh globals per file image, failed entries, and what
// an unload must leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/echo_driver.h"
#include "platform/ksim/testing/drivers/failing_entry.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::testing::MachineTest;
using ksim::testing::Text;

class LoaderTest : public MachineTest {
 protected:
  // The echo driver's count of loads, asked through its device.
  ULONG Loads() {
    UNICODE_STRING name = Text(u"\\Device\\KsimEcho");
    PFILE_OBJECT file;
    PDEVICE_OBJECT device;
    EXPECT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_SUCCESS);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    ULONG loads = 0;
    PIRP irp = IoBuildDeviceIoControlRequest(kEchoLoads, device, nullptr, 0, &loads, sizeof loads, FALSE, &event,
                                             &status);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
    ObDereferenceObject(file);
    return loads;
  }
  std::vector<ULONG> LoadTwice(const ksim::DriverImage& image) {
    std::vector<ULONG> counts;
    for (int i = 0; i < 2; ++i) {
      PDRIVER_OBJECT driver = LoadDriver(image);
      if (!driver) break;
      counts.push_back(Loads());
      UnloadDriver(driver);
    }
    return counts;
  }
  void SetEntryStatus(NTSTATUS status) {
    UNICODE_STRING name = Text(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KsimFailing");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    UNICODE_STRING value = Text(u"EntryStatus");
    ULONG data = static_cast<ULONG>(status);
    ASSERT_EQ(ZwSetValueKey(key, &value, 0, REG_DWORD, &data, sizeof data), STATUS_SUCCESS);
    ZwClose(key);
  }
};

TEST_F(LoaderTest, AFileImageStartsFromZeroedGlobalsAtEachLoad) {
  ksim::DriverImage image;
  image.name = u"KsimEcho";
  image.file = KSIM_ECHO_SYS;
  EXPECT_EQ(LoadTwice(image), (std::vector<ULONG>{1, 1}));
}

TEST_F(LoaderTest, AnInProcessImageKeepsItsGlobals) {
  ksim::DriverImage image;
  image.name = u"KsimEcho";
  image.entry = EchoDriverEntry;
  const std::vector<ULONG> counts = LoadTwice(image);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[1], counts[0] + 1);
}

class FailingEntryTest : public LoaderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingEntryTest, AFailedEntryLeavesNoDriverDeviceLinkOrPool) {
  SetEntryStatus(STATUS_NOT_SUPPORTED);
  ksim::DriverImage image;
  image.name = u"KsimFailing";
  if (GetParam()) {
    image.file = KSIM_FAILING_SYS;
  } else {
    image.entry = FailingEntryDriverEntry;
  }
  PDRIVER_OBJECT driver = nullptr;
  EXPECT_EQ(machine().LoadDriver(image, &driver), static_cast<NTSTATUS>(0xC00000BB));
  EXPECT_EQ(driver, nullptr);
  for (std::u16string_view path : {u"\\Device\\KsimFailing", u"\\??\\KsimFailing"}) {
    UNICODE_STRING name = Text(path);
    PFILE_OBJECT file;
    PDEVICE_OBJECT device;
    EXPECT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_OBJECT_NAME_NOT_FOUND);
  }
  EXPECT_EQ(machine().PoolLeakReport("KsimFailing"), "");
  // With the failure gone the same service loads: nothing of the failed load is in the way.
  SetEntryStatus(STATUS_SUCCESS);
  EXPECT_NE(LoadDriver(image), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FileAndInProcess, FailingEntryTest, ::testing::Bool());

constexpr ULONG kLeakTag = 0x6B61654C;  // "Leak"
PVOID leaked_block;
bool leave_device;

void LeakyUnload(PDRIVER_OBJECT driver) {
  if (!leave_device) {
    while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
  }
}

NTSTATUS LeakyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = LeakyUnload;
  leaked_block = ExAllocatePoolWithTag(NonPagedPool, 32, kLeakTag);
  PDEVICE_OBJECT device;
  return IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

TEST_F(LoaderTest, AnUnloadThatLeavesABlockIsReportedWithItsTag) {
  leave_device = false;
  ksim::DriverImage image;
  image.name = u"Leaky";
  image.entry = LeakyEntry;
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_NE(violations[0].text.find("Leak"), std::string::npos) << violations[0].text;
  ExFreePoolWithTag(leaked_block, kLeakTag);
}

TEST_F(LoaderTest, AnUnloadThatLeavesADeviceIsReportedAndTheDriverStays) {
  leave_device = true;
  ksim::DriverImage image;
  image.name = u"Leaky";
  image.entry = LeakyEntry;
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  ExFreePoolWithTag(leaked_block, kLeakTag);
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_UNSUCCESSFUL);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_NE(violations[0].text.find("devices left"), std::string::npos) << violations[0].text;
  EXPECT_EQ(machine().LoadDriver(image, nullptr), STATUS_OBJECT_NAME_COLLISION);
  leave_device = false;
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS);
}

TEST_F(LoaderTest, ADriverWithoutAnUnloadRoutineStaysLoaded) {
  ksim::DriverImage image;
  image.name = u"Resident";
  image.entry = [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; };
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(machine().LoadDriver(image, nullptr), STATUS_OBJECT_NAME_COLLISION);
}

}  // namespace
