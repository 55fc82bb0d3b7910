/*
 * Turns functions supplied by a test into the dispatch routines of real device objects. Entry
 * points the whole major function table at Trampoline, which finds the device's own function
 * through its extension. The functions live in a deque, whose elements stay put as it grows, so
 * the pointers in the extensions stay valid while more devices are created.
 */
#include "platform/ksim/testing/scripted_driver.h"

namespace ksim::testing {

namespace {

ScriptedExtension* ExtensionOf(PDEVICE_OBJECT device) {
  return static_cast<ScriptedExtension*>(device->DeviceExtension);
}

NTSTATUS Trampoline(PDEVICE_OBJECT device, PIRP irp) { return (*ExtensionOf(device)->dispatch)(device, irp); }

void Unload(PDRIVER_OBJECT driver) {
  // IoDeleteDevice takes the device off the driver's list, so the head moves on until the list is
  // empty. Detaching comes first, while the extension that holds `lower` still exists.
  while (PDEVICE_OBJECT device = driver->DeviceObject) {
    if (PDEVICE_OBJECT lower = ExtensionOf(device)->lower) IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = Trampoline;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace

UNICODE_STRING Text(std::u16string_view text) {
  const auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, const_cast<PWSTR>(text.data())};
}

void ScriptedDriverTest::SetUp() {
  MachineTest::SetUp();
  ksim::DriverImage image;
  image.name = u"Scripted";
  image.entry = Entry;
  driver_ = LoadDriver(image);
}

PDEVICE_OBJECT ScriptedDriverTest::CreateDevice(Dispatch dispatch, std::u16string_view name, ULONG type,
                                                bool exclusive) {
  UNICODE_STRING text = Text(name);
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver_, sizeof(ScriptedExtension), name.empty() ? nullptr : &text, type, 0,
                                         exclusive, &device);
  EXPECT_EQ(status, STATUS_SUCCESS);
  if (!device) return nullptr;
  *ExtensionOf(device) = {&dispatches_.emplace_back(std::move(dispatch)), nullptr};
  // The I/O manager clears this flag itself only for devices created in the driver's entry; these
  // come later, and others can't attach while it is set.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return device;
}

PDEVICE_OBJECT ScriptedDriverTest::AttachDevice(Dispatch dispatch, PDEVICE_OBJECT target) {
  PDEVICE_OBJECT device = CreateDevice(std::move(dispatch));
  // Returns the former top of the stack, which is not `target` itself when something was already
  // attached there.
  ExtensionOf(device)->lower = IoAttachDeviceToDeviceStack(device, target);
  return device;
}

PDEVICE_OBJECT ScriptedDriverTest::Lower(PDEVICE_OBJECT device) { return ExtensionOf(device)->lower; }

NTSTATUS ScriptedDriverTest::Skip(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(Lower(device), irp);
}

NTSTATUS ScriptedDriverTest::Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the parameter, since the IRP may be gone once it has been completed.
  return status;
}

}  // namespace ksim::testing
