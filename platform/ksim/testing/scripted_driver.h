// ksim::testing::ScriptedDriverTest: a machine with a driver whose devices each answer
// through a function the test gives, for white-box tests of the I/O manager.
//
// Every device of the driver carries its Dispatch (any major function) and the device
// it is attached to, if any. The driver's unload detaches and deletes them all.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace ksim::testing {

using Dispatch = std::function<NTSTATUS(PDEVICE_OBJECT device, PIRP irp)>;

struct ScriptedExtension {
  Dispatch* dispatch;
  PDEVICE_OBJECT lower;
};

class ScriptedDriverTest : public MachineTest {
 public:
  static PDEVICE_OBJECT Lower(PDEVICE_OBJECT device);
  // Passes the IRP down, skipping its own location.
  static NTSTATUS Skip(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

 protected:
  void SetUp() override;

  PDRIVER_OBJECT driver() { return driver_; }
  // A device of the driver (named when `name` is given), initialised.
  PDEVICE_OBJECT CreateDevice(Dispatch dispatch, std::u16string_view name = {}, ULONG type = FILE_DEVICE_UNKNOWN,
                              bool exclusive = false);
  // A device attached above the top of `target`'s stack.
  PDEVICE_OBJECT AttachDevice(Dispatch dispatch, PDEVICE_OBJECT target);

 private:
  PDRIVER_OBJECT driver_ = nullptr;
  std::deque<Dispatch> dispatches_;
};

// A counted string over `text`, which must outlive it.
UNICODE_STRING Text(std::u16string_view text);

}  // namespace ksim::testing
