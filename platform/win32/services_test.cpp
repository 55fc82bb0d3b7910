/*
 * Drives the service calls against a test root whose registry holds a driver, Gate, and one
 * own-process service. Tests provoke a call, then check its last error and the state that a fresh
 * query reports. Values written to Gate's Services key decide how its entry and unload behave, so
 * a test writes them before the start that is to meet them. Starting Gate needs Boot first, while
 * the own-process service works without a booted machine, as its state is only a record.
 */
#include "platform/win32/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ksim/host/testing/host_root.h"

namespace {

using ksim::host::testing::HostRoot;

// NTSTATUS values that Gate's entry is told to return. Their top two bits are set, which marks an
// error, so the start has to fail.
constexpr DWORD kStatusNotSupported = 0xC00000BB;
constexpr DWORD kStatusInsufficientResources = 0xC000009A;
constexpr DWORD kStatusUnsuccessful = 0xC0000001;

// The machine is left off, so that a test can change the registry before it calls Boot.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Demand start keeps Boot from loading Gate, so a test's own start is the first one.
    root_.InstallDriver(u"Gate", HostRoot::GateDriverPath(), SERVICE_DEMAND_START);
    root_.InstallOwnProcess(u"Velqor.SQL (relational)");
    // Full access is granted only to uid 0 or the owner of KORDB_ROOT, so the tests must run as
    // one of them.
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    for (SC_HANDLE handle : opened_) CloseServiceHandle(handle);
    CloseServiceHandle(manager_);
  }
  // Remembers only handles that were opened, for TearDown to close. A failed open returns null
  // with its last error intact, which ErrorOf can then read.
  SC_HANDLE Open(const char16_t* name) {
    SC_HANDLE service = OpenServiceW(manager_, name, SERVICE_ALL_ACCESS);
    if (service) opened_.push_back(service);
    return service;
  }
  // Answers 0 when the query fails. The states run from 1 to 7, so a failed query cannot pass for
  // one of them.
  static DWORD State(SC_HANDLE service) {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
  }
  // The last error a failing call left, after SetLastError(0xdeadbeef).
  template <class Call>
  static DWORD ErrorOf(Call call) {
    // A call that fails without setting an error shows up as this value instead of a stale code.
    SetLastError(0xdeadbeef);
    if (call()) return 0;
    return GetLastError();
  }
  void Boot() { ASSERT_EQ(root_.Ctl("boot"), 0); }

  HostRoot root_;
  SC_HANDLE manager_ = nullptr;
  std::vector<SC_HANDLE> opened_;
};

TEST_F(ServicesTest, WithTheMachineOffDriversAreStoppedAndNotReady) {
  SC_HANDLE gate = Open(u"Gate");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(State(gate), SERVICE_STOPPED);
  EXPECT_EQ(ErrorOf([&] { return StartServiceW(gate, 0, nullptr); }), ERROR_NOT_READY);
  SERVICE_STATUS status{};
  EXPECT_EQ(ErrorOf([&] { return ControlService(gate, SERVICE_CONTROL_STOP, &status); }), ERROR_NOT_READY);
  // Asked last, so that a boot caused by the query, the start or the stop above would show here.
  std::string running;
  root_.Ctl("status", &running);
  EXPECT_EQ(running, "off\n") << "a query never boots the machine";
}

TEST_F(ServicesTest, NamesAndHandles) {
  EXPECT_EQ(ErrorOf([&] { return Open(u"Missing") != nullptr; }), ERROR_SERVICE_DOES_NOT_EXIST);
  WCHAR display[64];
  DWORD size = 64;
  EXPECT_EQ(ErrorOf([&] { return GetServiceDisplayNameW(manager_, u"Missing", display, &size); }),
            ERROR_SERVICE_DOES_NOT_EXIST);
  root_.SetText(HostRoot::ServiceKey(u"Gate"), u"DisplayName", u"The gate");
  // The size is both input and output, so it is set to the buffer's capacity again before each
  // lookup.
  size = 64;
  ASSERT_TRUE(GetServiceDisplayNameW(manager_, u"Gate", display, &size));
  EXPECT_EQ(std::u16string(display, size), u"The gate");
  size = 64;
  ASSERT_TRUE(GetServiceDisplayNameW(manager_, u"Velqor.SQL (relational)", display, &size));
  EXPECT_EQ(std::u16string(display, size), u"Velqor.SQL (relational)") << "no DisplayName: the key's name";
  size = 3;
  EXPECT_EQ(ErrorOf([&] { return GetServiceDisplayNameW(manager_, u"Gate", display, &size); }),
            ERROR_INSUFFICIENT_BUFFER);
  // "The gate" is 3 + 1 + 4 = 8 units; the terminator is not counted.
  EXPECT_EQ(size, 8u);

  SERVICE_STATUS status{};
  EXPECT_EQ(ErrorOf([&] { return QueryServiceStatus(nullptr, &status); }), ERROR_INVALID_HANDLE);
  // The manager's handle is open but of the wrong kind, so it is refused just like a null one.
  EXPECT_EQ(ErrorOf([&] { return QueryServiceStatus(manager_, &status); }), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { return StartServiceW(reinterpret_cast<SC_HANDLE>(0x1234), 0, nullptr); }),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { return GetServiceDisplayNameW(nullptr, u"Gate", display, &size); }), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { return OpenServiceW(nullptr, u"Gate", SERVICE_ALL_ACCESS) != nullptr; }),
            ERROR_INVALID_HANDLE);
  // Opened without the fixture's Open, as TearDown would otherwise close this handle again.
  SC_HANDLE once = OpenServiceW(manager_, u"Gate", SERVICE_QUERY_STATUS);
  ASSERT_TRUE(CloseServiceHandle(once));
  EXPECT_EQ(ErrorOf([&] { return CloseServiceHandle(once); }), ERROR_INVALID_HANDLE);
}

TEST_F(ServicesTest, StartAndStopADriver) {
  root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"Start", SERVICE_DISABLED);
  Boot();
  SC_HANDLE gate = Open(u"Gate");
  EXPECT_EQ(ErrorOf([&] { return StartServiceW(gate, 0, nullptr); }), ERROR_SERVICE_DISABLED);
  // The handle opened while the service was disabled stays in use: the start type is judged at
  // each start, not at the open.
  root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"Start", SERVICE_DEMAND_START);
  EXPECT_EQ(State(gate), SERVICE_STOPPED);
  ASSERT_TRUE(StartServiceW(gate, 0, nullptr));
  EXPECT_EQ(State(gate), SERVICE_RUNNING);
  EXPECT_EQ(ErrorOf([&] { return StartServiceW(gate, 0, nullptr); }), ERROR_SERVICE_ALREADY_RUNNING);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(gate, SERVICE_CONTROL_STOP, &status));
  // The stop blocks until the unload has returned, so the status it fills in is already STOPPED,
  // not STOP_PENDING.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(State(gate), SERVICE_STOPPED);
  EXPECT_EQ(ErrorOf([&] { return ControlService(gate, SERVICE_CONTROL_STOP, &status); }), ERROR_SERVICE_NOT_ACTIVE);
  ASSERT_TRUE(StartServiceW(gate, 0, nullptr)) << "a second load starts afresh";
  EXPECT_EQ(State(gate), SERVICE_RUNNING);
}

TEST_F(ServicesTest, FailedEntriesMapTheirStatus) {
  const struct {
    DWORD status;
    DWORD error;
  } cases[] = {{kStatusNotSupported, ERROR_NOT_SUPPORTED},
               {kStatusInsufficientResources, ERROR_NO_SYSTEM_RESOURCES},
               {kStatusUnsuccessful, ERROR_GEN_FAILURE}};
  Boot();
  SC_HANDLE gate = Open(u"Gate");
  for (const auto& c : cases) {
    // Rewritten between starts without another boot. Each failed start must leave the driver
    // STOPPED, or the next case would get ERROR_SERVICE_ALREADY_RUNNING instead of its own error.
    root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"EntryStatus", c.status);
    EXPECT_EQ(ErrorOf([&] { return StartServiceW(gate, 0, nullptr); }), c.error) << std::hex << c.status;
    EXPECT_EQ(State(gate), SERVICE_STOPPED);
  }
}

TEST_F(ServicesTest, ADriverWithoutUnloadCannotStop) {
  root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"NoUnload", 1);
  Boot();
  SC_HANDLE gate = Open(u"Gate");
  ASSERT_TRUE(StartServiceW(gate, 0, nullptr));
  SERVICE_STATUS status{};
  // The refused stop must leave the driver loaded, hence the check for RUNNING afterwards.
  EXPECT_EQ(ErrorOf([&] { return ControlService(gate, SERVICE_CONTROL_STOP, &status); }),
            ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(State(gate), SERVICE_RUNNING);
}

TEST_F(ServicesTest, AnEntryThatWaitsIsStartPending) {
  root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"HoldEntry", 1);
  Boot();
  SC_HANDLE gate = Open(u"Gate");
  BOOL started = FALSE;
  // The start blocks until the entry returns, so it needs its own thread while this one watches
  // the state. That thread writes `started`, which is read only after the join.
  std::thread starter([&] { started = StartServiceW(gate, 0, nullptr); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline turns a start that never becomes pending into a failed check below instead of an
  // endless loop.
  while (State(gate) != SERVICE_START_PENDING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not an ASSERT: leaving the test here would destroy a joinable thread, which terminates the
  // process.
  EXPECT_EQ(State(gate), SERVICE_START_PENDING);
  SERVICE_STATUS status{};
  EXPECT_EQ(ErrorOf([&] { return ControlService(gate, SERVICE_CONTROL_STOP, &status); }),
            ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // Lets the entry return. This has to come before the join, which would otherwise wait for a
  // start that cannot finish.
  root_.SetDword(HostRoot::ServiceKey(u"Gate"), u"HoldEntry", 0);
  starter.join();
  EXPECT_TRUE(started) << "the start returns once the entry has returned";
  EXPECT_EQ(State(gate), SERVICE_RUNNING);
}

TEST_F(ServicesTest, OwnProcessRecordsMoveWithStartAndStop) {
  SC_HANDLE sql = Open(u"Velqor.SQL (relational)");
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(State(sql), SERVICE_STOPPED);
  ASSERT_TRUE(vqwin::set_service_record(u"Velqor.SQL (relational)", SERVICE_RUNNING));
  EXPECT_EQ(State(sql), SERVICE_RUNNING);
  EXPECT_EQ(ErrorOf([&] { return StartServiceW(sql, 0, nullptr); }), ERROR_SERVICE_ALREADY_RUNNING);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(sql, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(State(sql), SERVICE_STOPPED);
  EXPECT_EQ(ErrorOf([&] { return ControlService(sql, SERVICE_CONTROL_STOP, &status); }), ERROR_SERVICE_NOT_ACTIVE);
  ASSERT_TRUE(StartServiceW(sql, 0, nullptr));
  EXPECT_EQ(State(sql), SERVICE_RUNNING);
  // A pending state can be set directly here, since no program stands behind the record. A stop
  // then gets ERROR_SERVICE_CANNOT_ACCEPT_CTRL, unlike the ERROR_SERVICE_NOT_ACTIVE of a stopped
  // service.
  ASSERT_TRUE(vqwin::set_service_record(u"Velqor.SQL (relational)", SERVICE_STOP_PENDING));
  EXPECT_EQ(ErrorOf([&] { return ControlService(sql, SERVICE_CONTROL_STOP, &status); }),
            ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // Only the relational name was installed, so this one has no Services key and no record can be
  // made for it.
  EXPECT_EQ(ErrorOf([&] { return vqwin::set_service_record(u"Velqor.SQL (transactional)", SERVICE_RUNNING); }),
            ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, OthersConnectOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "another uid needs root";
  // The result tells which step went wrong: 1 for the full-access manager open, 2 for the connect,
  // 3 for the service open, 4 for the close, and 0 when all went as expected.
  EXPECT_EQ(HostRoot::AsOtherUser([] {
              SetLastError(0xdeadbeef);
              if (OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) || GetLastError() != ERROR_ACCESS_DENIED) {
                return 1;
              }
              SC_HANDLE connect = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
              if (!connect) return 2;
              SetLastError(0xdeadbeef);
              // Connecting does not carry over to the service: asking for full access to Gate is
              // checked again and refused.
              if (OpenServiceW(connect, u"Gate", SERVICE_ALL_ACCESS) || GetLastError() != ERROR_ACCESS_DENIED) return 3;
              return CloseServiceHandle(connect) ? 0 : 4;
            }),
            0);
}

}  // namespace
