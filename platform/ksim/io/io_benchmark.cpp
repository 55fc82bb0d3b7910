// The I/O manager's and the registry's hot paths against the host calls they stand for,
// each pair in the same run ("ratio": the stand-in's time over the peer's):
//
//   an IRP through three devices, a completion routine at each (allocate, call,
//   complete, free)                  vs a 4 KiB pread of a warm file on tmpfs (goal 0.5)
//   a 12-byte buffered device control from user mode to an echo device
//                                    vs the same pread (goal 1)
//   ZwQueryValueKey of a DWORD       vs libvqwin's RegQueryValueExW of it, one store
//                                      (goal 1.2)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/system/registry_interop.h"
#include "platform/ksim/testing/benchmark_support.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using ksim::testing::BenchmarkProfile;
using ksim::testing::MeasureAgainst;

// A warm 4 KiB page of a file on tmpfs (/dev/shm), read again and again.
class WarmFile {
 public:
  // mkstemp overwrites the X's inside path_ itself, so path_ ends up holding the real name that
  // the destructor unlinks. The closing Read proves the file is readable and faults in buffer_
  // before anything is timed.
  WarmFile() {
    path_ = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) + "/ksim-bench-XXXXXX";
    fd_ = mkstemp(path_.data());
    std::vector<char> page(4096, 'k');
    // A short write aborts too, because each later pread insists on the full 4096 bytes.
    if (fd_ < 0 || pwrite(fd_, page.data(), page.size(), 0) != 4096) std::abort();
    Read();
  }
  ~WarmFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  void Read() {
    // The explicit offset 0 leaves the descriptor's position alone, so repeated calls read the
    // same page with no seek between them.
    if (pread(fd_, buffer_, sizeof buffer_, 0) != 4096) std::abort();
    benchmark::DoNotOptimize(buffer_);
  }

 private:
  std::string path_;
  int fd_ = -1;
  char buffer_[4096];
};

// The device extension of the stack's devices. A null `lower` marks the bottom device: Read
// dispatches on it, and Unload uses it to decide whether there is anything to detach from.
struct Device {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
};

// A routine that lets completion continue has to carry the pending mark up into its own location,
// or the driver above would not learn that the request was pended. BottomDispatch completes inline
// without pending, so here the test is made but not taken.
NTSTATUS Pass(PDEVICE_OBJECT, PIRP irp, PVOID) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_CONTINUE_COMPLETION;
}

// The copy must come first: it clears the next location's control flags, and
// IoSetCompletionRoutine then sets them. In the other order, Pass would not be called.
NTSTATUS FilterDispatch(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, Pass, nullptr, TRUE, TRUE, TRUE);
  return IoCallDriver(static_cast<Device*>(device->DeviceExtension)->lower, irp);
}

// The status is filled in before IoCompleteRequest, since the completion routines run inside that
// call and FreeAtTop frees the IRP there. For the same reason the return value is a constant and
// is not read back from the IRP.
NTSTATUS BottomDispatch(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 4096;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// A filter passes the read down; the bottom device completes it.
NTSTATUS Read(PDEVICE_OBJECT device, PIRP irp) {
  if (static_cast<Device*>(device->DeviceExtension)->lower) return FilterDispatch(device, irp);
  return BottomDispatch(device, irp);
}

NTSTATUS EchoDispatch(PDEVICE_OBJECT, PIRP irp) {
  // Taken before completion, after which the stack location may no longer be read. Buffered I/O
  // uses one system buffer for input and output, so reporting 12 bytes of output is enough to send
  // the 12 input bytes back; nothing is copied here.
  const ULONG out = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = out;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// BottomDispatch ignores its device argument, so null will do.
NTSTATUS Succeed(PDEVICE_OBJECT, PIRP irp) { return BottomDispatch(nullptr, irp); }

// Deleting a device takes it off the driver's list, which is how the loop moves on and ends. The
// detach comes first because `lower` is read from the extension, which goes away with the device.
void Unload(PDRIVER_OBJECT driver) {
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    if (PDEVICE_OBJECT lower = static_cast<Device*>(device->DeviceExtension)->lower) IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
}

// Three devices: a bottom one and two filters above it.
NTSTATUS StackEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = Unload;
  driver->MajorFunction[IRP_MJ_READ] = Read;
  PDEVICE_OBJECT bottom;
  if (IoCreateDevice(driver, sizeof(Device), nullptr, FILE_DEVICE_DISK, 0, FALSE, &bottom) != STATUS_SUCCESS) {
    return STATUS_UNSUCCESSFUL;
  }
  *static_cast<Device*>(bottom->DeviceExtension) = {bottom, nullptr};
  // Both filters name `bottom`, but attaching puts a device on top of the whole stack and returns
  // the former top. So the first filter's `lower` is the bottom device and the second filter's is
  // the first filter, and the stack sizes run 1, 2, 3.
  for (int i = 0; i < 2; ++i) {
    PDEVICE_OBJECT filter;
    if (IoCreateDevice(driver, sizeof(Device), nullptr, FILE_DEVICE_DISK, 0, FALSE, &filter) != STATUS_SUCCESS) {
      return STATUS_UNSUCCESSFUL;
    }
    *static_cast<Device*>(filter->DeviceExtension) = {filter, IoAttachDeviceToDeviceStack(filter, bottom)};
  }
  return STATUS_SUCCESS;
}

// The sender's routine: the IRP is its own again, and it frees it.
NTSTATUS FreeAtTop(PDEVICE_OBJECT, PIRP irp, PVOID) {
  IoFreeIrp(irp);
  // Stops the completion walk, so IoCompleteRequest does not touch the IRP that was just freed.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void BM_IrpThroughThreeDevicesAgainstPread(benchmark::State& state) {
  ksim::Machine machine(BenchmarkProfile());
  ksim::DriverImage image;
  image.name = u"Stack";
  image.entry = StackEntry;
  PDRIVER_OBJECT driver;
  if (machine.LoadDriver(image, &driver) != STATUS_SUCCESS) std::abort();
  // Climbs from whichever device heads the driver's list to the top of the stack, and takes a
  // reference that is dropped before the driver unloads.
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(driver->DeviceObject);
  WarmFile file;
  MeasureAgainst(
      state,
      [&] {
        PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_READ;
        next->Parameters.Read.Length = 4096;
        // This goes in the top device's location, since the sender has none of its own. Each
        // filter puts Pass in the location below, so completion runs Pass, Pass and then
        // FreeAtTop.
        IoSetCompletionRoutine(irp, FreeAtTop, nullptr, TRUE, TRUE, TRUE);
        // The IRP is already freed when this returns; only the returned status may be used.
        benchmark::DoNotOptimize(IoCallDriver(top, irp));
      },
      [&] { file.Read(); });
  ObDereferenceObject(top);
  machine.UnloadDriver(driver);
}
BENCHMARK(BM_IrpThroughThreeDevicesAgainstPread);

void BM_UserDeviceControlAgainstPread(benchmark::State& state) {
  ksim::Machine machine(BenchmarkProfile());
  ksim::DriverImage image;
  image.name = u"Echo";
  image.entry = [](PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverUnload = Unload;
    // Fills all the slots first, so the create, cleanup and close around the handle succeed, and
    // then replaces the one for device controls.
    for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Succeed;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = EchoDispatch;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\BenchEcho");
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, u"\\DosDevices\\BenchEcho");
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Device), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&link, &name);
    return status;
  };
  PDRIVER_OBJECT driver;
  if (machine.LoadDriver(image, &driver) != STATUS_SUCCESS) std::abort();
  WarmFile file;
  {
    // The inner block ends the user session before the link is deleted and the driver unloaded.
    ksim::UserSession user(machine.CreateUserProcess(1000, false));
    HANDLE handle;
    if (user.OpenDevice(u"\\\\.\\BenchEcho", &handle) != STATUS_SUCCESS) std::abort();
    const std::vector<uint8_t> input(12, 1);
    MeasureAgainst(
        state, [&] { benchmark::DoNotOptimize(user.Ioctl(handle, 0x00222000, input, 12)); }, [&] { file.Read(); });
  }
  // Unload deletes only devices, so the link has to be removed here.
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\BenchEcho");
  IoDeleteSymbolicLink(&link);
  machine.UnloadDriver(driver);
}
BENCHMARK(BM_UserDeviceControlAgainstPread);

void BM_ZwQueryValueKeyAgainstRegQueryValueEx(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  ksim::MachineProfile profile = BenchmarkProfile();
  // Set before the machine is built from the profile, so that its registry is the store under
  // `root`.
  profile.registry = ksim::testing::OpenRootStore(root.path());
  ksim::Machine machine(profile);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Bench");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key;
  if (ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr) != STATUS_SUCCESS) std::abort();
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, u"Start");
  ULONG start = 2;
  ZwSetValueKey(key, &value, 0, REG_DWORD, &start, sizeof start);
  ksim::testing::MachineDwordReader reader(u"System\\CurrentControlSet\\Services\\Bench", u"Start");
  // The partial information is a 12-byte header followed by the data, so the DWORD needs 16 of
  // these 32 bytes.
  alignas(8) UCHAR buffer[32];
  MeasureAgainst(
      state,
      [&] {
        ULONG needed;
        benchmark::DoNotOptimize(
            ZwQueryValueKey(key, &value, KeyValuePartialInformation, buffer, sizeof buffer, &needed));
      },
      [&] {
        uint32_t read;
        benchmark::DoNotOptimize(reader.Read(read));
      });
  ZwClose(key);
}
BENCHMARK(BM_ZwQueryValueKeyAgainstRegQueryValueEx);

}  // namespace
