/*
 * Runs two named devices whose device controls are answered from a script held in globals. Control
 * stores the script, applies it to later requests and can park a request in `held`, signalling
 * held_ready so that EchoTakePending can collect it. Other completes the remaining major functions
 * and logs them for EchoTakeTrace. EchoDriverEntry must run before the two Take functions, because
 * it initialises the lock and the event they use.
 */
#include "platform/ksim/testing/drivers/echo_driver.h"

#include <cstring>

namespace {

// Once this many major functions are logged, further ones are dropped until EchoTakeTrace empties
// the log.
constexpr int kTraceCapacity = 64;

ULONG loads;
bool scripted;
EchoScript script;
UCHAR trace[kTraceCapacity];
LONG traced;
KSPIN_LOCK lock;  // guards script, trace, held
KEVENT held_ready;
PIRP held;

UNICODE_STRING Text(PCWSTR text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

struct Names {
  PCWSTR device;
  PCWSTR link;
  bool exclusive;
};
constexpr Names kNames[] = {{u"\\Device\\KsimEcho", u"\\DosDevices\\KsimEcho", false},
                            {u"\\Device\\KsimEchoExclusive", u"\\DosDevices\\KsimEchoExclusive", true}};

// Returns its own `status` argument because the IRP may be gone once IoCompleteRequest has run.
NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Control(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
  const ULONG in = location->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = location->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  if (code == kEchoLoads) {
    // Information carries the size that would have been enough.
    if (out < sizeof(ULONG)) return Finish(irp, STATUS_BUFFER_TOO_SMALL, sizeof(ULONG));
    std::memcpy(buffer, &loads, sizeof loads);
    return Finish(irp, STATUS_SUCCESS, sizeof(ULONG));
  }
  KIRQL old_irql;
  if (code == kEchoScript) {
    if (in < sizeof(EchoScript)) return Finish(irp, STATUS_INVALID_PARAMETER, 0);
    KeAcquireSpinLock(&lock, &old_irql);
    std::memcpy(&script, buffer, sizeof script);
    scripted = true;
    KeReleaseSpinLock(&lock, old_irql);
    return Finish(irp, STATUS_SUCCESS, 0);
  }
  // Works on a copy taken under the lock, so a request follows one whole script even if another
  // arrives meanwhile, and is completed with the lock released.
  KeAcquireSpinLock(&lock, &old_irql);
  const bool have_script = scripted;
  const EchoScript answer = script;
  KeReleaseSpinLock(&lock, old_irql);
  // Input and output share the system buffer, so the echo is already in place and only its length
  // is needed: 10 bytes in and room for 4 gives 4.
  if (!have_script) return Finish(irp, STATUS_SUCCESS, in < out ? in : out);
  // Only the fill is cut to the output length: fill_bytes 100 with room for 16 writes 16, while
  // Information is passed on as scripted.
  const ULONG fill = answer.fill_bytes < out ? answer.fill_bytes : out;
  if (fill) std::memset(buffer, answer.fill, fill);
  irp->IoStatus.Status = answer.status;
  irp->IoStatus.Information = answer.information;
  if (!answer.pend) {
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return answer.status;
  }
  // Marking comes before publishing in `held`, since another thread may complete the IRP as soon
  // as it can see it. The event is set last so that a woken waiter finds the pointer stored.
  IoMarkIrpPending(irp);
  KeAcquireSpinLock(&lock, &old_irql);
  held = irp;
  KeReleaseSpinLock(&lock, old_irql);
  KeSetEvent(&held_ready, IO_NO_INCREMENT, FALSE);
  return STATUS_PENDING;
}

NTSTATUS Other(PDEVICE_OBJECT, PIRP irp) {
  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  if (traced < kTraceCapacity) trace[traced++] = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
  KeReleaseSpinLock(&lock, old_irql);
  return Finish(irp, STATUS_SUCCESS, 0);
}

// Serves both a normal unload and an entry that failed part way. IoDeleteDevice takes the device
// off the driver's list, which is what ends the loop.
void Unload(PDRIVER_OBJECT driver) {
  for (const Names& names : kNames) {
    UNICODE_STRING link = Text(names.link);
    IoDeleteSymbolicLink(&link);
  }
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

}  // namespace

NTSTATUS EchoDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // The only state not reset here, so it counts the entries run in one loaded image.
  ++loads;
  scripted = false;
  traced = 0;
  held = nullptr;
  KeInitializeSpinLock(&lock);
  // A synchronization event resets itself when it releases a wait, so one signal lets one
  // EchoTakePending through.
  KeInitializeEvent(&held_ready, SynchronizationEvent, FALSE);
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Other;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Control;
  driver->DriverUnload = Unload;
  for (const Names& names : kNames) {
    UNICODE_STRING device_name = Text(names.device);
    UNICODE_STRING link = Text(names.link);
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN, 0, names.exclusive, &device);
    if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&link, &device_name);
    if (!NT_SUCCESS(status)) {
      Unload(driver);
      return status;
    }
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
  }
  return STATUS_SUCCESS;
}

PIRP EchoTakePending() {
  LARGE_INTEGER limit;
  // Negative means relative, in units of 100 ns: 100,000,000 of them are 10 s.
  limit.QuadPart = -100'000'000;
  // Compared with STATUS_SUCCESS because STATUS_TIMEOUT also passes NT_SUCCESS.
  if (KeWaitForSingleObject(&held_ready, Executive, KernelMode, FALSE, &limit) != STATUS_SUCCESS) return nullptr;
  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  PIRP irp = held;
  // From here the caller owns the IRP and has to complete it.
  held = nullptr;
  KeReleaseSpinLock(&lock, old_irql);
  return irp;
}

int EchoTakeTrace(UCHAR* majors, int capacity) {
  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  // The log is emptied whatever the capacity: with 10 entries and room for 4, the first 4 are
  // returned and the other 6 discarded.
  const int count = traced < capacity ? traced : capacity;
  std::memcpy(majors, trace, static_cast<size_t>(count));
  traced = 0;
  KeReleaseSpinLock(&lock, old_irql);
  return count;
}
