// Requests built by drivers: what reaches the sender, synchronously and from a
// completion on another thread at DISPATCH_LEVEL.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/echo_driver.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::testing::MachineTest;

// Loads the echo driver and opens its device by name. A test first tells the driver by Script how
// to answer, then checks what Send brings back.
class BuiltRequestTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ksim::DriverImage echo;
    echo.name = u"KsimEcho";
    echo.entry = EchoDriverEntry;
    LoadDriver(echo);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\KsimEcho");
    ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file_, &device_), STATUS_SUCCESS);
  }
  void TearDown() override {
    // The file object's reference is what keeps device_ usable, so it is dropped before the
    // machine is torn down.
    ObDereferenceObject(file_);
    MachineTest::TearDown();
  }

  // Sends an internal request with `input` and an output of `output.size()` bytes; answers
  // the status block, waiting when it pends.
  IO_STATUS_BLOCK Send(ULONG code, const void* input, ULONG input_length, std::vector<uint8_t>& output) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    // A completion that did not write the sender's status block would leave this value to be seen.
    status.Information = 0xDEAD;
    PIRP irp = IoBuildDeviceIoControlRequest(code, device_, const_cast<void*>(input), input_length, output.data(),
                                             static_cast<ULONG>(output.size()), TRUE, &event, &status);
    EXPECT_NE(irp, nullptr);
    const NTSTATUS answer = IoCallDriver(device_, irp);
    if (answer == STATUS_PENDING) {
      // The limit turns a lost completion into a failed expectation instead of a hang.
      LARGE_INTEGER limit = ksim::testing::Relative(std::chrono::seconds(10));
      EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    } else {
      EXPECT_EQ(answer, status.Status);
    }
    // A notification event stays set after a wait, so this holds on the pending path as well as
    // the synchronous one.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    return status;
  }
  // The script travels as an input with no output. ASSERT_EQ leaves just this function, so the
  // calling test goes on after a failure.
  void Script(const EchoScript& script) {
    std::vector<uint8_t> none;
    ASSERT_EQ(Send(kEchoScript, &script, sizeof script, none).Status, STATUS_SUCCESS);
  }

  PFILE_OBJECT file_ = nullptr;
  PDEVICE_OBJECT device_ = nullptr;
};

// `copied` is how many leading bytes of the output must hold the fill; the rest must be untouched.
struct BuiltCase {
  EchoScript script;
  size_t output;
  size_t copied;
};

class BuiltAnswerTest : public BuiltRequestTest, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(BuiltAnswerTest, TheSenderGetsMinOfInformationAndOutputUnlessAnError) {
  const BuiltCase& c = GetParam();
  Script(c.script);
  // 0x11 differs from the fill bytes the tests use, so each byte shows whether it was written.
  std::vector<uint8_t> output(c.output, 0x11);
  const IO_STATUS_BLOCK status = Send(kEchoAnswer, nullptr, 0, output);
  EXPECT_EQ(status.Status, c.script.status);
  EXPECT_EQ(status.Information, c.script.information);
  for (size_t i = 0; i < output.size(); ++i) EXPECT_EQ(output[i], i < c.copied ? c.script.fill : 0x11) << i;
}

// In order: Information 8 below the output of 12 copies 8; 20 is cut to 12; an error status copies
// nothing although Information is 48; a warning status copies its 12 like a success.
INSTANTIATE_TEST_SUITE_P(Table, BuiltAnswerTest,
                         ::testing::Values(BuiltCase{{STATUS_SUCCESS, 8, 12, 0x5A, 0, {}}, 12, 8},
                                           BuiltCase{{STATUS_SUCCESS, 20, 20, 0x5A, 0, {}}, 12, 12},
                                           BuiltCase{{NtStatus(0xC0000023), 48, 12, 0x5A, 0, {}}, 12, 0},
                                           BuiltCase{{STATUS_BUFFER_OVERFLOW, 12, 12, 0x5A, 0, {}}, 12, 12}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The echo driver holds the request; a helper completes it at DISPATCH_LEVEL while the
// sender waits on its event.
TEST_F(BuiltRequestTest, ACompletionOnAnotherThreadAtDispatchAnswersTheWaitingSender) {
  // The script is sent before the completer starts, so the driver already knows to hold the next
  // request.
  Script({STATUS_SUCCESS, 6, 12, 0x77, 1, {}});
  StartThread("completer", [] {
    PIRP irp = EchoTakePending();
    ASSERT_NE(irp, nullptr);
    const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
    // AnswerSender runs inside this call, so the copy, the frees and the event all happen on this
    // thread at the raised IRQL.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old_irql);
  });
  std::vector<uint8_t> output(12, 0x11);
  const IO_STATUS_BLOCK status = Send(kEchoAnswer, nullptr, 0, output);
  // The event is set inside IoCompleteRequest, so the completer may still have its IRQL to lower
  // when Send returns.
  JoinThreads();
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
  EXPECT_EQ(status.Information, 6u);
  // Information 6 of an output of 12: six filled bytes, then six untouched.
  EXPECT_EQ(output, (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
}

}  // namespace
