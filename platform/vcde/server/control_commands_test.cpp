/*
 * Drives runControlCommand in-process with the argument lists an operator would type, then checks
 * both the answer and the engine-wide object the command changed. The settings live in
 * process-wide state (EngineVersion, RequestFaults, RequestTrace and the lock table's wait limit),
 * so the tests share them and rely on the fixture to reset them. Refused commands must answer
 * status 1, and the lock-wait, version and fault tests also check that a refusal leaves the state
 * as it was.
 */
#include "platform/vcde/server/control_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/vcde/server/engine_version.h"
#include "platform/vcde/server/request_faults.h"
#include "platform/vcde/server/request_trace.h"
#include "platform/vcde/store/lock_table.h"

namespace vcde::server {
namespace {

using Arguments = std::vector<std::string>;

// The engine-wide settings go back to the engine's start.
class ControlCommandsTest : public ::testing::Test {
 protected:
  // Runs after a failed expectation too, so a fault or wait limit set by one test can't leak into
  // the next one in the same process.
  void TearDown() override {
    EngineVersion::instance().set(EngineVersion::kDefault);
    RequestFaults::instance().clear();
    RequestTrace::instance().stop();
    // Zero is also what the lock-wait test expects to find before it sets anything.
    store::LockTable::setWaitLimit(std::chrono::milliseconds(0));
  }
};

TEST_F(ControlCommandsTest, SetLockWaitMsBoundsTheLockWaits) {
  EXPECT_EQ(store::LockTable::waitLimit(), std::chrono::milliseconds(0)) << "conflicts answer at once by default";
  EXPECT_EQ(runControlCommand({"set", "lock-wait-ms", "500"}).status, 0);
  EXPECT_EQ(store::LockTable::waitLimit(), std::chrono::milliseconds(500));
  // A negative number, a number with a unit and a missing value.
  for (const Arguments& bad : {Arguments{"set", "lock-wait-ms", "-1"}, Arguments{"set", "lock-wait-ms", "5s"},
                               Arguments{"set", "lock-wait-ms"}}) {
    EXPECT_EQ(runControlCommand(bad).status, 1) << bad.size();
  }
  EXPECT_EQ(store::LockTable::waitLimit(), std::chrono::milliseconds(500)) << "a refused set changes nothing";
}

TEST_F(ControlCommandsTest, SetVersionSetsTheThreeRecords) {
  ControlAnswer answer = runControlCommand({"set", "version", "11.30.N", "0.0.0", "11.30.T"});
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.text, "version 11.30.N 0.0.0 11.30.T");
  // The text 0.0.0 must parse to the same value as a default-constructed VersionRecord.
  EXPECT_EQ(EngineVersion::instance().records(),
            (EngineVersion::Records{VersionRecord{11, 30, 'N'}, VersionRecord{}, VersionRecord{11, 30, 'T'}}));
  // Two records, a third record without its letter, and four records: exactly three complete ones
  // are needed.
  for (const Arguments& bad : {Arguments{"set", "version", "11.30.N", "0"}, Arguments{"set", "version", "11.30.N", "0", "11.30"},
                               Arguments{"set", "version", "11.30.N", "0", "0", "0"}}) {
    EXPECT_EQ(runControlCommand(bad).status, 1) << bad.size();
  }
  EXPECT_EQ(EngineVersion::instance().records()[2], (VersionRecord{11, 30, 'T'})) << "a refused set changes nothing";
}

TEST_F(ControlCommandsTest, FaultOpSetsARequestFaultThatFaultClearClears) {
  // The last argument is the count; the next command leaves it out, so its fault lasts until
  // cleared.
  ControlAnswer once = runControlCommand({"fault", "op", "14", "26", "1"});
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(once.text, "op 14 key=any path=any answers 26 1 time(s)");
  // Key 255 is -1 as an unsigned byte (255 - 256 = -1), so the answer shows key=-1 and only a take
  // with key -1 matches. The options may come in either order, ahead of the status.
  ControlAnswer always = runControlCommand({"fault", "op", "0", "--path", "C:\\data\\*", "--key", "255", "170"});
  EXPECT_EQ(always.status, 0);
  EXPECT_EQ(always.text, "op 0 key=-1 path=C:\\data\\* answers 170 until cleared");

  RequestFaults& faults = RequestFaults::instance();
  EXPECT_EQ(faults.take(14, -1, u""), 26);
  // The count of 1 was used up by the take before, so the same request now passes.
  EXPECT_EQ(faults.take(14, -1, u""), std::nullopt);
  EXPECT_EQ(faults.take(0, -1, u"C:\\data\\a.dat"), 170);
  // Operation and path match here, but key 0 is not the fault's -1.
  EXPECT_EQ(faults.take(0, 0, u"C:\\data\\a.dat"), std::nullopt);
  EXPECT_EQ(runControlCommand({"fault", "clear"}).status, 0);
  // The same request answered 170 before the clear.
  EXPECT_EQ(faults.take(0, -1, u"C:\\data\\a.dat"), std::nullopt);
}

TEST_F(ControlCommandsTest, FaultOpRefusesWhatItCannotSet) {
  // In order: arguments missing, a non-numeric operation, one argument too many, a key out of
  // range, a repeated option, an empty path, an unclosed bracket, an unknown option, an operation
  // out of range and status 0.
  const std::vector<Arguments> cases = {
      {"fault", "op"},
      {"fault", "op", "14"},
      {"fault", "op", "x", "26"},
      {"fault", "op", "14", "26", "1", "2"},
      {"fault", "op", "14", "--key", "300", "26"},
      {"fault", "op", "14", "--key", "1", "--key", "2", "26"},
      {"fault", "op", "14", "--path", "", "26"},
      {"fault", "op", "14", "--path", "C:\\[a", "26"},
      {"fault", "op", "14", "--colour", "red", "26"},
      {"fault", "op", "100", "26"},
      {"fault", "op", "14", "0"},
  };
  for (const Arguments& a : cases) {
    ControlAnswer answer = runControlCommand(a);
    EXPECT_EQ(answer.status, 1) << a.size() << " " << a.back();
    EXPECT_FALSE(answer.text.empty());
  }
  // Checked once after all the cases: none may leave a half-built fault behind.
  EXPECT_FALSE(RequestFaults::instance().armed());
}

TEST_F(ControlCommandsTest, TraceOnOffAndDump) {
  EXPECT_EQ(runControlCommand({"trace", "on"}).text, "tracing on");
  TraceLine line;
  line.op = 26;
  // Recorded directly, so no request has to run; fields left unset show as zeros and an empty path
  // in the dump.
  RequestTrace::instance().record(line);
  ControlAnswer dump = runControlCommand({"trace", "dump"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.text, "op=26 key=0 datalen=0/0 keylen=0/0 session=0 status=0 ext=0 path=\n");
  // The count is still 1, so neither the dump nor switching off discards the recorded line.
  EXPECT_EQ(runControlCommand({"trace", "off"}).text, "tracing off, 1 line(s) kept");
  EXPECT_FALSE(RequestTrace::instance().on());
  for (const Arguments& bad : {Arguments{"trace"}, Arguments{"trace", "start"}, Arguments{"trace", "on", "now"}}) {
    EXPECT_EQ(runControlCommand(bad).status, 1) << bad.size();
  }
}

}  // namespace
}  // namespace vcde::server
