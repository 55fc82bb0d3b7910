// Device control from user mode: buffered only, answers clamped to the output, exclusive
// devices, privileges, and the handle's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/echo_driver.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::testing::ScriptedDriverTest;
using ksim::testing::Text;

// The script's raw memory, as the input that kEchoScript takes.
std::vector<uint8_t> Bytes(const EchoScript& script) {
  std::vector<uint8_t> bytes(sizeof script);
  std::memcpy(bytes.data(), &script, sizeof script);
  return bytes;
}

class UserPathTest : public ScriptedDriverTest {
 protected:
  void SetUp() override {
    ScriptedDriverTest::SetUp();
    ksim::DriverImage echo;
    echo.name = u"KsimEcho";
    echo.entry = EchoDriverEntry;
    LoadDriver(echo);
    uint8_t majors[64];
    // Empties the driver's trace, so a test sees just the requests it causes itself.
    EchoTakeTrace(majors, 64);
  }
  // Taking the trace also clears it: a second call returns what arrived since the first, up to 64
  // entries.
  std::vector<UCHAR> Trace() {
    UCHAR majors[64];
    const int count = EchoTakeTrace(majors, 64);
    return {majors, majors + count};
  }
};

// One row: what the driver is told to answer and the caller's output size, then the expected
// status, Information, number of bytes copied and number of verifier records.
struct AnswerCase {
  const char* name;
  EchoScript script;
  ULONG output;
  NTSTATUS status;
  ULONG_PTR information;
  size_t bytes;
  int violations;
};

class UserAnswerTest : public UserPathTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UserAnswerTest, InformationPassesAndBytesStayWithinTheOutput) {
  const AnswerCase& c = GetParam();
  ksim::UserSession& user = User(1000, false);
  HANDLE handle;
  ASSERT_EQ(user.OpenDevice(u"\\\\.\\KsimEcho", &handle), STATUS_SUCCESS);
  // The first control loads the script, and the next one is answered by it.
  ASSERT_EQ(user.Ioctl(handle, kEchoScript, Bytes(c.script), 0).status, STATUS_SUCCESS);
  const std::vector<uint8_t> input = {1, 2, 3, 4};
  const ksim::IoctlAnswer answer = user.Ioctl(handle, kEchoAnswer, input, c.output);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.information, c.information);
  ASSERT_EQ(answer.bytes.size(), c.bytes);
  for (size_t i = 0; i < answer.bytes.size(); ++i) {
    // The driver's fill comes first, then whatever is left of the input, then the pattern from
    // SendBuffered. In "TheInputThenTheFill" there is no driver fill, so the 12 bytes are 1, 2, 3,
    // 4 and eight times 0xA5.
    EXPECT_EQ(answer.bytes[i], i < c.script.fill_bytes ? c.script.fill : i < input.size() ? input[i] : 0xA5) << i;
  }
  // Only a claim beyond the output on a status that isn't an error is recorded.
  // "NeededSizeWithAnError" reports 48 for an output of 12 and leaves no record.
  EXPECT_EQ(TakeViolations().size(), static_cast<size_t>(c.violations));
}

// The rows cover an error that copies nothing but keeps its Information, a claim of 1000 cut to
// 12, a short answer of 8, a warning that copies, and a buffer the driver leaves untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, UserAnswerTest,
    ::testing::Values(AnswerCase{"NeededSizeWithAnError", {NtStatus(0xC0000023), 48, 0, 0, 0, {}}, 12,
                                 NtStatus(0xC0000023), 48, 0, 0},
                      AnswerCase{"ALyingInformationIsClamped", {STATUS_SUCCESS, 1000, 12, 0x5A, 0, {}}, 12,
                                 STATUS_SUCCESS, 1000, 12, 1},
                      AnswerCase{"FewerBytesThanTheOutput", {STATUS_SUCCESS, 8, 8, 0x5A, 0, {}}, 12, STATUS_SUCCESS, 8,
                                 8, 0},
                      AnswerCase{"AWarningCopies", {STATUS_BUFFER_OVERFLOW, 12, 12, 0x33, 0, {}}, 12,
                                 STATUS_BUFFER_OVERFLOW, 12, 12, 0},
                      AnswerCase{"TheInputThenTheFill", {STATUS_SUCCESS, 12, 0, 0, 0, {}}, 12, STATUS_SUCCESS, 12, 12,
                                 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(UserPathTest, OtherMethodsNeverReachTheDriver) {
  ksim::UserSession& user = User(1000, false);
  HANDLE handle;
  ASSERT_EQ(user.OpenDevice(u"\\\\.\\KsimEcho", &handle), STATUS_SUCCESS);
  // Scripts an error that would show in the answer if one of the codes below reached the driver.
  ASSERT_EQ(user.Ioctl(handle, kEchoScript, Bytes({STATUS_IO_DEVICE_ERROR, 0, 0, 0, 0, {}}), 0).status,
            STATUS_SUCCESS);
  for (ULONG method = 1; method <= 3; ++method) {
    // Swaps the low two bits of the code for methods 1, 2 and 3 and keeps the rest.
    const ksim::IoctlAnswer answer = user.Ioctl(handle, (kEchoAnswer & ~3u) | method, std::vector<uint8_t>(8), 8);
    EXPECT_EQ(answer.status, STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(answer.bytes.empty());
  }
}

TEST_F(UserPathTest, OpensReachTheCreateRoutineAndTheLastCloseSendsCleanupThenClose) {
  ksim::UserSession& user = User(1000, false);
  HANDLE handle;
  // The lower-case name also shows that the lookup ignores case.
  ASSERT_EQ(user.OpenDevice(u"\\\\.\\ksimecho", &handle), STATUS_SUCCESS);
  EXPECT_EQ(Trace(), std::vector<UCHAR>{IRP_MJ_CREATE});
  EXPECT_EQ(user.Close(handle), STATUS_SUCCESS);
  // The handle held the last reference to the file, so the close follows the cleanup directly.
  EXPECT_EQ(Trace(), (std::vector<UCHAR>{IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
  // The first Close erased the handle from the session, so a second finds nothing.
  EXPECT_EQ(user.Close(handle), STATUS_INVALID_HANDLE);
  EXPECT_EQ(user.OpenDevice(u"\\\\.\\NoSuchDevice", &handle), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(UserPathTest, AnExclusiveDeviceOpensOnceAtATime) {
  ksim::UserSession& first = User(1000, false);
  ksim::UserSession& second = User(1001, true);
  HANDLE handle;
  HANDLE other;
  ASSERT_EQ(first.OpenDevice(u"\\\\.\\KsimEchoExclusive", &handle), STATUS_SUCCESS);
  // Being an administrator doesn't help: the second session is one, and is refused while the first
  // holds the device.
  EXPECT_EQ(second.OpenDevice(u"\\\\.\\KsimEchoExclusive", &other), STATUS_ACCESS_DENIED);
  // Exclusivity belongs to the device, not the driver; the driver's other device still opens.
  EXPECT_EQ(first.OpenDevice(u"\\\\.\\KsimEcho", &other), STATUS_SUCCESS);
  // Ends the first open, which is what lets the second session in.
  first.Close(handle);
  EXPECT_EQ(second.OpenDevice(u"\\\\.\\KsimEchoExclusive", &other), STATUS_SUCCESS);
}

TEST_F(UserPathTest, PrivilegesBelongToKernelRequestsAndAdministrators) {
  // The device answers with the result of the check in Information, so each caller can read
  // whether it held the privilege.
  PDEVICE_OBJECT device = CreateDevice(
      [](PDEVICE_OBJECT, PIRP irp) {
        const BOOLEAN held = SeSinglePrivilegeCheck(RtlConvertLongToLuid(SE_TCB_PRIVILEGE), irp->RequestorMode);
        return Complete(irp, STATUS_SUCCESS, held);
      },
      u"\\Device\\Guarded");
  UNICODE_STRING link = Text(u"\\DosDevices\\Guarded");
  UNICODE_STRING name = Text(u"\\Device\\Guarded");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  for (bool administrator : {true, false}) {
    ksim::UserSession& user = User(administrator ? 0 : 1000, administrator);
    HANDLE handle;
    ASSERT_EQ(user.OpenDevice(u"\\\\.\\Guarded", &handle), STATUS_SUCCESS);
    // An output length of 1 keeps an Information of 1 within bounds, so the verifier has nothing
    // to record. The code's low two bits are zero, so Ioctl passes it on as buffered.
    EXPECT_EQ(user.Ioctl(handle, 0x00222010, {}, 1).information, administrator ? 1u : 0u);
  }
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  UCHAR held = 0;
  // Built by kernel code and not by a session, so its requestor mode is KernelMode and the check
  // passes whoever the thread belongs to.
  PIRP irp = IoBuildDeviceIoControlRequest(0x00222010, device, nullptr, 0, &held, 1, FALSE, &event, &status);
  EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
  // Read from the status block, since the IRP isn't the caller's to look at after completion.
  EXPECT_EQ(status.Information, 1u);
  IoDeleteSymbolicLink(&link);
}

}  // namespace
