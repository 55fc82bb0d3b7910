/*
 * Loads the probing drivers for a test, writing each one's settings to its Services key before the
 * load, so that they are in place when the driver's entry runs.
 */
#include "platform/ksim/testing/probe_drivers.h"

#include "platform/ksim/registry.h"

namespace ksim::testing {

const char* TestImages::StackProbe() { return KSIM_STACK_PROBE_SYS; }
const char* TestImages::FakeDisk() { return KSIM_FAKE_DISK_SYS; }
const char* TestImages::ProbeFs() { return KSIM_PROBE_FS_SYS; }
const char* TestImages::FailingEntry() { return KSIM_FAILING_SYS; }

void ProbeDriversTest::SetUpperFilters(const std::vector<std::u16string>& services) {
  SetStrings(u"System\\CurrentControlSet\\Control\\Class\\DiskDrive", u"UpperFilters", services, true);
}

PDRIVER_OBJECT ProbeDriversTest::LoadProbe(std::u16string service, bool follow) {
  // Uses `service` before the next line moves it away.
  SetDword(ServiceKey(service), u"FollowFileSystems", follow ? 1 : 0);
  return LoadDriver(SysImage(std::move(service), TestImages::StackProbe()));
}

PDEVICE_OBJECT ProbeDriversTest::LoadFakeDisk(ULONG number) {
  // Expects a single digit: 3 gives "FakeDisk3".
  const std::u16string service = u"FakeDisk" + std::u16string(1, static_cast<char16_t>(u'0' + number));
  SetDword(ServiceKey(service), u"DiskNumber", number);
  PDRIVER_OBJECT driver = LoadDriver(SysImage(service, TestImages::FakeDisk()));
  // A driver object's DeviceObject is the head of its device list, the device created last. A
  // failed load has already been reported by LoadDriver and gives null here.
  return driver ? driver->DeviceObject : nullptr;
}

PDRIVER_OBJECT ProbeDriversTest::LoadProbeFs(bool recognizer, bool fast_io) {
  SetDword(ServiceKey(u"ProbeFs"), u"Recognizer", recognizer ? 1 : 0);
  SetDword(ServiceKey(u"ProbeFs"), u"FastIo", fast_io ? 1 : 0);
  return LoadDriver(SysImage(u"ProbeFs", TestImages::ProbeFs()));
}

}  // namespace ksim::testing
