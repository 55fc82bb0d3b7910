/*
 * Loads and unloads the cache driver, answers its create, close, control and shutdown requests,
 * and defines the global state, settings and statistics that the driver shares. The entry clears
 * those globals, publishes the control device, starts the cache, checks the platform and connects
 * the filters last. ControlDevice and LinkCreated record how far the device set-up got, so one
 * teardown serves a failed load, a shutdown and an unload. In each of those paths the cache is
 * stopped before its control device goes.
 */
#include "keld/drivers/cache/driver_entry.h"

#include "keld/drivers/cache/background.h"
#include "keld/drivers/cache/control.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/memory_samples.h"
#include "keld/drivers/cache/spin_lock_mode.h"
#include "keld/drivers/cache/start_stop.h"

KcDriverData KcDriver;
KeldCacheSettings KcSettings;
KeldCacheStatistics KcStatistics;

namespace {

// The result points at the caller's characters and copies nothing, so the text must outlive it;
// the literals passed here do.
UNICODE_STRING Text(PCWSTR text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

// The dispatch table and DriverObject are filled in before the device exists, so no request can
// meet an unset routine and event logging already has its driver object. On failure the device may
// remain; KcDeleteControlDevice removes it through the recorded fields.
NTSTATUS KcCreateControlDevice(PDRIVER_OBJECT driver) {
  driver->MajorFunction[IRP_MJ_CREATE] = KcDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = KcDispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = KcDispatchControl;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = KcDispatchControl;
  driver->MajorFunction[IRP_MJ_SHUTDOWN] = KcDispatchShutdown;
  driver->DriverUnload = KcUnload;
  KcDriver.DriverObject = driver;
  UNICODE_STRING name = Text(u"\\Device\\KeldCache");
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  KcDriver.ControlDevice = device;
  device->Flags |= DO_POWER_PAGABLE | DO_BUFFERED_IO;
  IoRegisterShutdownNotification(device);  // its result does not matter
  UNICODE_STRING link = Text(u"\\DosDevices\\KeldCache");
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) return status;
  KcDriver.LinkCreated = TRUE;
  return STATUS_SUCCESS;
}

// Removes the link and the control device, whichever exist.
void KcDeleteControlDevice() {
  // Clearing the flag and the pointer makes a second call do nothing, as when an unload follows a
  // shutdown.
  if (KcDriver.LinkCreated) {
    UNICODE_STRING link = Text(u"\\DosDevices\\KeldCache");
    IoDeleteSymbolicLink(&link);
    KcDriver.LinkCreated = FALSE;
  }
  if (KcDriver.ControlDevice) {
    IoUnregisterShutdownNotification(KcDriver.ControlDevice);
    IoDeleteDevice(KcDriver.ControlDevice);
    KcDriver.ControlDevice = nullptr;
  }
}

void KcCleanupFailedLoad() {
  KcStopCache(TRUE);
  KcDeleteControlDevice();
}

// The status comes back from the parameter because the IRP may no longer be touched once it is
// completed.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace

NTSTATUS KcDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // The reset comes before any step that can log: a cleared LoggingSettled makes logging count as
  // on until the settings are read.
  KcDriver = KcDriverData{};
  KcSettings = KeldCacheSettings{};
  KcStatistics = KeldCacheStatistics{};
  KcInitializeFilterTables();
  KcResetMemorySamples();
  KcResetMonitor();
  KcDetectSpinLockMode();
  NTSTATUS status = KcCreateControlDevice(driver);
  if (NT_SUCCESS(status)) status = KcStartCache();
  // These checks follow a successful start, so a refusal has to stop a running cache as well as
  // remove the device.
  if (NT_SUCCESS(status) && !KcCheckOsVersion()) status = STATUS_NOT_SUPPORTED;
  if (NT_SUCCESS(status) && !KcCheckCpuFeatures()) status = STATUS_NOT_SUPPORTED;
  if (!NT_SUCCESS(status)) {
    KcCleanupFailedLoad();
    return status;
  }
  KcConnectFilters();  // the cache runs without a filter that is absent
  return STATUS_SUCCESS;
}

NTSTATUS KcDispatchCreateClose(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Information = 0;
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS KcDispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  return Complete(irp, KcHandleControl(device, irp));
}

NTSTATUS KcDispatchShutdown(PDEVICE_OBJECT, PIRP irp) {
  KcStopCache(FALSE);
  KcDeleteControlDevice();
  // The stopped state is published only after the cache and the device are gone.
  InterlockedExchange(&KcDriver.State, KC_STATE_STOPPED);
  irp->IoStatus.Information = 0;
  return Complete(irp, STATUS_SUCCESS);
}

void KcUnload(PDRIVER_OBJECT) {
  KcStopCache(TRUE);
  KcDeleteControlDevice();
  InterlockedExchange(&KcDriver.State, KC_STATE_STOPPED);
}
