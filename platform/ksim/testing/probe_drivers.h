// ksim::testing::ProbeDriversTest: a machine with the probing test drivers as .sys
// images: fake disks, stack probes (disk filters, file-system filters) and the probe
// file system, each loaded by the loader under the service name a test gives, its
// settings written to its Services key first.
#pragma once

#include <string>
#include <vector>

#include "platform/ksim/testing/machine_test.h"

namespace ksim::testing {

// The built test driver images.
struct TestImages {
  static const char* StackProbe();
  static const char* FakeDisk();
  static const char* ProbeFs();
  static const char* FailingEntry();
};

class ProbeDriversTest : public MachineTest {
 protected:
  // "UpperFilters" of the disk class: the services whose AddDevice each disk gets.
  void SetUpperFilters(const std::vector<std::u16string>& services);
  // A stack probe loaded as `service`; `follow`: it follows file-system registration.
  PDRIVER_OBJECT LoadProbe(std::u16string service, bool follow = false);
  // A fake disk "\Device\Harddisk<number>\DR<number>" loaded as "FakeDisk<number>":
  // its physical device object.
  PDEVICE_OBJECT LoadFakeDisk(ULONG number);
  // The probe file system loaded as "ProbeFs"; behind a recogniser, or with fast I/O
  // that answers.
  PDRIVER_OBJECT LoadProbeFs(bool recognizer = false, bool fast_io = false);
};

}  // namespace ksim::testing
