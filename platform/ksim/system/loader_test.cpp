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

// Helpers shared by the loading tests: asking the echo driver how often it was loaded, loading an
// image twice in a row, and choosing what the failing driver's entry returns.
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
    // The answer is written straight into the local variable. The request must complete within
    // IoCallDriver, which the SUCCESS check below requires, so the event is not waited for.
    PIRP irp = IoBuildDeviceIoControlRequest(kEchoLoads, device, nullptr, 0, &loads, sizeof loads, FALSE, &event,
                                             &status);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
    // Gives back the reference taken with the device pointer; the device is not used after this.
    ObDereferenceObject(file);
    return loads;
  }
  // Returns one count per completed load. It stops at a load that failed, so the caller sees a
  // short list instead of a null driver being used.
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
  // Must run before the load it is meant to affect. The value goes under the Services key whose
  // path the loader hands to the entry.
  void SetEntryStatus(NTSTATUS status) {
    UNICODE_STRING name = Text(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KsimFailing");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    UNICODE_STRING value = Text(u"EntryStatus");
    // A status is signed and a registry DWORD is not; the cast keeps the same 32 bits.
    ULONG data = static_cast<ULONG>(status);
    ASSERT_EQ(ZwSetValueKey(key, &value, 0, REG_DWORD, &data, sizeof data), STATUS_SUCCESS);
    ZwClose(key);
  }
};

TEST_F(LoaderTest, AFileImageStartsFromZeroedGlobalsAtEachLoad) {
  ksim::DriverImage image;
  image.name = u"KsimEcho";
  image.file = KSIM_ECHO_SYS;
  // Both loads answer 1 because each opens its own copy of the file, whose count starts from zero.
  EXPECT_EQ(LoadTwice(image), (std::vector<ULONG>{1, 1}));
}

TEST_F(LoaderTest, AnInProcessImageKeepsItsGlobals) {
  ksim::DriverImage image;
  image.name = u"KsimEcho";
  image.entry = EchoDriverEntry;
  const std::vector<ULONG> counts = LoadTwice(image);
  ASSERT_EQ(counts.size(), 2u);
  // The entry is linked into the test, so its count lasts as long as the process and other tests
  // may have raised it. Only the difference between the two loads is fixed.
  EXPECT_EQ(counts[1], counts[0] + 1);
}

// The parameter picks the form of the driver: true for the file image, false for the entry linked
// into the test.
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
  // The entry's own status comes back unchanged: this is the value of STATUS_NOT_SUPPORTED set
  // above.
  EXPECT_EQ(machine().LoadDriver(image, &driver), static_cast<NTSTATUS>(0xC00000BB));
  EXPECT_EQ(driver, nullptr);
  // Both the device name and the symbolic link to it must be gone.
  for (std::u16string_view path : {u"\\Device\\KsimFailing", u"\\??\\KsimFailing"}) {
    UNICODE_STRING name = Text(path);
    PFILE_OBJECT file;
    PDEVICE_OBJECT device;
    EXPECT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_OBJECT_NAME_NOT_FOUND);
  }
  EXPECT_EQ(machine().PoolLeakReport("KsimFailing"), "");
  // With the failure gone the same service loads: nothing of the failed load is in the way.
  SetEntryStatus(STATUS_SUCCESS);
  // Also shows that the failed driver did not stay listed, which would have been a name collision.
  EXPECT_NE(LoadDriver(image), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FileAndInProcess, FailingEntryTest, ::testing::Bool());

constexpr ULONG kLeakTag = 0x6B61654C;  // "Leak"
// Kept outside the driver so that a test can free the block the unload routine leaves.
PVOID leaked_block;
// Read when the unload routine runs, so a test can change it between two unloads of the same
// driver.
bool leave_device;

void LeakyUnload(PDRIVER_OBJECT driver) {
  if (!leave_device) {
    while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
  }
}

// The block is allocated in the entry's thread and so is accounted to the service. LeakyUnload
// does not free it whatever the flag says.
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
  // A leaked block is a violation, but the unload still succeeds.
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_NE(violations[0].text.find("Leak"), std::string::npos) << violations[0].text;
  // The block outlives its driver, so the test frees it.
  ExFreePoolWithTag(leaked_block, kLeakTag);
}

TEST_F(LoaderTest, AnUnloadThatLeavesADeviceIsReportedAndTheDriverStays) {
  leave_device = true;
  ksim::DriverImage image;
  image.name = u"Leaky";
  image.entry = LeakyEntry;
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  // Freed before the unload, so that the device is the only thing left to report.
  ExFreePoolWithTag(leaked_block, kLeakTag);
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_UNSUCCESSFUL);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_NE(violations[0].text.find("devices left"), std::string::npos) << violations[0].text;
  // The refused unload kept the driver listed. The driver pointer is optional and may be null
  // here.
  EXPECT_EQ(machine().LoadDriver(image, nullptr), STATUS_OBJECT_NAME_COLLISION);
  // The second attempt runs the unload routine again; this time it deletes the device, and the
  // driver goes.
  leave_device = false;
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS);
}

TEST_F(LoaderTest, ADriverWithoutAnUnloadRoutineStaysLoaded) {
  ksim::DriverImage image;
  image.name = u"Resident";
  // Succeeds without setting DriverUnload, which is what makes the driver impossible to unload.
  image.entry = [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; };
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  // Refused before any driver code runs; the name stays taken, as the next line checks.
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(machine().LoadDriver(image, nullptr), STATUS_OBJECT_NAME_COLLISION);
}

// A driver whose entry starts a system thread that runs until told to stop, and may
// register for file-system changes; its unload may leave either behind.
KEVENT stop_worker;
// A referenced pointer, taken by WorkerEntry and given back by StopWorker.
PVOID worker;  // the thread object
// This flag and the next are read by WorkerUnload; a test sets them before it unloads.
bool stop_in_unload;
bool unfollow_in_unload;
int notices;

// Returning ends the system thread, so the event alone decides how long it runs.
void Worker(PVOID) { KeWaitForSingleObject(&stop_worker, Executive, KernelMode, FALSE, nullptr); }

void Notice(PDEVICE_OBJECT, BOOLEAN) { ++notices; }

// Signals the thread and then waits for its end, because the loader counts running threads as soon
// as the unload routine returns. Call it once per load: it drops the only reference kept to the
// thread object.
void StopWorker() {
  KeSetEvent(&stop_worker, IO_NO_INCREMENT, FALSE);
  // A relative limit, so a thread that does not stop fails the test instead of hanging it.
  LARGE_INTEGER timeout = ksim::testing::Relative(std::chrono::seconds(10));
  EXPECT_EQ(KeWaitForSingleObject(worker, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  ObDereferenceObject(worker);
}

void WorkerUnload(PDRIVER_OBJECT driver) {
  if (stop_in_unload) StopWorker();
  if (unfollow_in_unload) IoUnregisterFsRegistrationChange(driver, Notice);
}

NTSTATUS WorkerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = WorkerUnload;
  // The event must be ready before the thread is created, since the thread waits on it at once.
  KeInitializeEvent(&stop_worker, NotificationEvent, FALSE);
  HANDLE handle;
  NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, Worker, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // Turns the handle into a reference that lasts after the handle is closed, so the thread can
  // still be waited for once it has ended.
  status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &worker, nullptr);
  ZwClose(handle);
  if (!NT_SUCCESS(status)) return status;
  return IoRegisterFsRegistrationChange(driver, Notice);
}

void FileSystemUnload(PDRIVER_OBJECT driver) {
  // Unregistered first, while the device still exists.
  IoUnregisterFileSystem(driver->DeviceObject);
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS FileSystemEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = FileSystemUnload;
  PDEVICE_OBJECT control;
  const NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &control);
  // Registering a file system is what calls the registration routines, so a Notice still
  // registered would be counted here.
  if (NT_SUCCESS(status)) IoRegisterFileSystem(control);
  return status;
}

// One way to unload the worker driver: what its routine cleans up, the status expected from the
// first unload, and the text expected in the report.
struct LeftBehind {
  const char* name;
  bool stop_thread;
  bool unfollow;
  NTSTATUS unload;
  const char* report;  // in the one violation; null: none
};

class LeftBehindTest : public LoaderTest, public ::testing::WithParamInterface<LeftBehind> {};

TEST_P(LeftBehindTest, AnUnloadLeavingAThreadOrACallbackIsReported) {
  const LeftBehind& c = GetParam();
  stop_in_unload = c.stop_thread;
  unfollow_in_unload = c.unfollow;
  // The counter is global and keeps its value between cases.
  notices = 0;
  ksim::DriverImage image;
  image.name = u"Worker";
  image.entry = WorkerEntry;
  PDRIVER_OBJECT driver;
  ASSERT_EQ(machine().LoadDriver(image, &driver), STATUS_SUCCESS);
  EXPECT_EQ(machine().UnloadDriver(driver), c.unload);
  const std::vector<ksim::Violation> violations = TakeViolations();
  if (c.report) {
    ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
    EXPECT_NE(violations[0].text.find(c.report), std::string::npos) << violations[0].text;
  } else {
    EXPECT_TRUE(violations.empty()) << ksim::testing::Reports(violations);
  }
  if (!c.stop_thread) {
    // The refused unload left the thread running, so the test stops it here. The next unload must
    // not stop it again, as the reference is gone.
    StopWorker();
    stop_in_unload = false;
    // Once its thread has ended the driver unloads.
    EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS);
  }
  // A routine left behind was dropped: a new file system reaches no one.
  ksim::DriverImage file_system;
  file_system.name = u"OtherFs";
  file_system.entry = FileSystemEntry;
  PDRIVER_OBJECT other = LoadDriver(file_system);
  ASSERT_NE(other, nullptr);
  // Stays zero in each case, including the one whose unload routine skipped unregistering: there
  // the loader dropped the routine.
  EXPECT_EQ(notices, 0);
}

// A running thread refuses the unload, while a routine left registered is only reported and
// dropped, so that unload succeeds.
INSTANTIATE_TEST_SUITE_P(
    Unloads, LeftBehindTest,
    ::testing::Values(LeftBehind{"Clean", true, true, STATUS_SUCCESS, nullptr},
                      LeftBehind{"ThreadRunning", false, true, STATUS_UNSUCCESSFUL, "system thread(s) running"},
                      LeftBehind{"RoutineLeft", true, false, STATUS_SUCCESS, "registration routine(s) left"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
