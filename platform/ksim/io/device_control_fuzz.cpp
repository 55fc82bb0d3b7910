// Device controls from user mode with any code, input, output length and driver answer
// (a lying Information included): the caller never gets more than its output, nothing
// for an error, and no method but buffered reaches the driver.
//
// Input: u32 code, u16 output length, i32 status, u32 information, u16 fill bytes, u8
// fill; the rest is the request's input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"
#include "platform/ksim/testing/drivers/echo_driver.h"

namespace {

struct Rig {
  Rig() {
    ksim::DriverImage image;
    image.name = u"KsimEcho";
    image.entry = EchoDriverEntry;
    if (machine.LoadDriver(image, &driver) != STATUS_SUCCESS) std::abort();
    if (user.OpenDevice(u"\\\\.\\KsimEcho", &handle) != STATUS_SUCCESS) std::abort();
  }
  ~Rig() {
    user.Close(handle);
    machine.UnloadDriver(driver);
  }
  ksim::Machine machine;
  PDRIVER_OBJECT driver = nullptr;
  ksim::UserSession user{machine.CreateUserProcess(1000, false)};
  HANDLE handle = nullptr;
};

using ksim::testing::Check;
using ksim::testing::Take;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const auto code = Take<uint32_t>(data, size);
  const auto output = Take<uint16_t>(data, size);
  EchoScript script{};
  script.status = Take<int32_t>(data, size);
  script.information = Take<uint32_t>(data, size);
  script.fill_bytes = Take<uint16_t>(data, size);
  script.fill = Take<uint8_t>(data, size);
  std::vector<uint8_t> bytes(sizeof script);
  std::memcpy(bytes.data(), &script, sizeof script);
  Check(rig.user.Ioctl(rig.handle, kEchoScript, bytes, 0).status == STATUS_SUCCESS, "the script was refused");
  const std::vector<uint8_t> input(data, data + size);
  const ksim::IoctlAnswer answer = rig.user.Ioctl(rig.handle, code, input, output);
  Check(answer.bytes.size() <= output, "more bytes than the output");
  if ((code & 3) != 0) {
    Check(answer.status == STATUS_NOT_IMPLEMENTED && answer.bytes.empty(), "another method reached the driver");
  } else if (code != kEchoScript && code != kEchoLoads) {
    Check(answer.status == script.status && answer.information == script.information, "the answer changed");
    if (NT_ERROR(answer.status)) Check(answer.bytes.empty(), "bytes copied for an error");
  }
  rig.machine.TakeViolations();  // lying answers are recorded, as they should be
  return 0;
}
