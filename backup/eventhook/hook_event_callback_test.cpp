// The engine callback's dispatch on the fake engine host: backup commands, opens that
// may put a file into backup mode, other clients' continuous-operation requests, and
// the barrier that keeps exceptions out of the engine.
#include "backup/eventhook/hook_event_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

using sweh::testing::FakeEngineHost;
using sweh::testing::InterceptedRequest;
using vcde::hook::EngineRequestBlock;

// Registered during static initialisation, so its set-up runs before the first test of the
// program. GoogleTest owns the environment from here on and deletes it; nothing here may free it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Copies by the string's own length, so zero bytes inside a command survive. An empty string gives
// an empty vector, which the case tables use for a null data buffer.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Two quoted names of 15 bytes each and a comma make 31 bytes, the data length the rows below give
// with this list. A change to the names must change those lengths too.
const std::string kNames = R"("C:\DATA\A.DAT","C:\DATA\B.DAT")";
constexpr char kStartCo[] = "Continuous operation started by a process other than Stashwell for these files: ";
// Also expected for key -1 outside backup mode, since the callback logs keys other than 0 and 1
// there as an end of some files.
constexpr char kEndCoSome[] = "Continuous operation ended by a process other than Stashwell for these files: ";
constexpr char kEndCoAll[] =
    "Continuous operation ended by a process other than Stashwell for all files previously in continuous operation "
    "mode.";
// The engine's status is part of this text, so it matches a row whose engine answers 3 and no
// other status.
constexpr char kEndCoSomeError[] =
    "A process other than Stashwell is unable to end continuous operation for all files. Tavrin status 3 is "
    "returned when trying to end continuous operation on ";
// This text stands in the middle of a message: the files that ended come before it and those that
// did not come after. The key 6 test cuts the log at this point.
constexpr char kEndCoSomeContinueOnError[] = " However, continuous operation did not successfully end on these files: ";

// The state manager and the logger outlive a single test, so the fixture drops both around each
// one. Otherwise a backup state set by one row would decide how the next row is dispatched.
class HookEventCallbackTest : public ::testing::Test {
 protected:
  // The members root_ and host_ are already built when this runs, so instances created after the
  // release come up with this test's own root and engine in place.
  void SetUp() override {
    CStateMgr::release();
    CEHLogger::release();
  }
  // Runs before root_ and host_ are destroyed, so the instances are released while the folder and
  // the fake engine still exist.
  void TearDown() override {
    CStateMgr::release();
    CEHLogger::release();
  }

  void setState(BackupState state) { CStateMgr::getInstance()->setState(state); }
  std::string log() const { return vqwin::testing::read_file(root_.logsFolder() + "/swevent.log"); }

  // Declared before host_, and therefore destroyed after it.
  sweh::testing::HandlerRoot root_;
  FakeEngineHost host_;
};

// A block handed to PASS, as it was when the engine got it.
struct Passed {
  // Tells by address whether the engine got the client's own block or a copy made by the callback.
  bool original = false;
  // The bytes are kept instead of the pointer because the copy of a command lives on the
  // callback's stack and is gone when the callback returns.
  std::vector<uint8_t> block;
  // A copied block still points to the same data buffer, which the reply overwrites later, so its
  // content has to be saved during the call.
  std::vector<uint8_t> data;
};

// The rows fill this by position, so a field added or moved here shifts the values of all of them.
struct DispatchCase {
  const char* name;
  BackupState state;
  uint32_t op;
  int32_t key;
  std::string data;  // empty: a null data buffer
  // Given apart from the size of data, so a row can announce less than the buffer holds: four
  // bytes with a length of 1 leave no room for a reply.
  uint32_t dataLen;
  uint16_t passStatus;
  uint32_t result;
  std::optional<std::string> dataAfter;  // none: unchanged
  // A written reply sets the length to 2, the character and its zero byte, even where the request
  // came with 4.
  uint32_t dataLenAfter;
  std::optional<uint16_t> statusField;  // none: the engine's, as it left it
  // 'O' the original block is handed on, 'C' a copy of the command then nothing else,
  // '-' nothing is handed on.
  char passed;
  bool entersBackupMode;  // the opened file's name is asked for
  char level;             // of the one log line; 0: no line
  // Each part must occur somewhere in the log; their order is not checked.
  std::vector<std::string> logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const DispatchCase& row, std::ostream* out) { *out << row.name; }

class DispatchTest : public HookEventCallbackTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, AnswersAndHandsOnAsThePartSays) {
  const DispatchCase& row = GetParam();
  setState(row.state);
  InterceptedRequest request(row.op, row.key, bytesOf(row.data), row.dataLen);
  EngineRequestBlock* block = request.block();
  // A value no row expects, so a status field that nobody wrote shows up as a mismatch.
  block->status = 0x1234;
  // Taken after the status is set, because the copy handed to the engine must match the block in
  // that field as well.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + sizeof *block);

  std::vector<Passed> passed;
  // Captures by reference, which holds because the engine is called only while hookEventCallback
  // runs in this test body.
  host_.pass = [&](EngineRequestBlock* seen) {
    Passed call;
    call.original = seen == block;
    call.block.assign(reinterpret_cast<uint8_t*>(seen), reinterpret_cast<uint8_t*>(seen) + sizeof *seen);
    call.data = request.data();
    passed.push_back(call);
    return row.passStatus;
  };
  // The name query of an opened file fails, so that nothing else follows it.
  host_.execute = [](EngineRequestBlock*) { return uint16_t(3); };

  EXPECT_EQ(hookEventCallback(block), row.result);

  EXPECT_EQ(request.data(), bytesOf(row.dataAfter.value_or(row.data)));
  EXPECT_EQ(request.dataLen(), row.dataLenAfter);
  // Without an expected value of its own, a row requires the engine's answer in the field, not the
  // 0x1234 set above.
  EXPECT_EQ(block->status, row.statusField.value_or(row.passStatus));
  switch (row.passed) {
    case 'O':
      // ASSERT stops the row here, since the next line reads the first element.
      ASSERT_EQ(passed.size(), 1u);
      EXPECT_TRUE(passed[0].original);
      break;
    case 'C':
      // The whole block, byte for byte, before the handler wrote its reply.
      ASSERT_EQ(passed.size(), 1u);
      EXPECT_FALSE(passed[0].original);
      EXPECT_EQ(passed[0].block, before);
      EXPECT_EQ(passed[0].data, bytesOf(row.data));
      break;
    default:
      EXPECT_TRUE(passed.empty());
  }
  // The name query stands for the whole step into backup mode: one execute request shows that the
  // open was followed up, none that it was left alone.
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), row.entersBackupMode ? 1u : 0u);

  const std::string text = log();
  if (row.level == 0) {
    EXPECT_EQ(text, "");
  } else {
    // A log line begins with its level letter and two spaces. Looking at the start of the file
    // checks the first line written.
    EXPECT_EQ(text.substr(0, 3), std::string(1, row.level) + "  ") << text;
    for (const std::string& part : row.logged) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

// Built in pieces because a literal converted to a string would end at the zero byte. The trailing
// ZZ shows that a reply changes two bytes and leaves the rest.
const std::string kStatus = std::string("C") + '\0' + "ZZ";
const std::string kOn = std::string("A") + '\0';

// The operation is taken modulo 100 for the dispatch but compared whole for a command. So 142 with
// key -1 and 'A' goes the way of 42, is no command, and is treated as another client's request:
// passed on while off, refused with 88 while on. Likewise 200 is dispatched as 0, an open. A
// command of length 1 is still recognised, but its reply needs two bytes, so it gets 22 and the
// buffer stays as it was. In the row where the engine answers 7, that status reaches the copy
// alone and the caller gets 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchTest,
    ::testing::Values(
        DispatchCase{"CommandOfDataLengthOne", BackupState::kOff, 42, -1, kStatus, 1, 0, 22, std::nullopt, 1, 22, 'C',
                     false, 'E', {"   Vaultcore status 22 returned.\r\n"}},
        DispatchCase{"StatusWhileOff", BackupState::kOff, 42, -1, kStatus, 2, 0, 0, std::string("2") + '\0' + "ZZ", 2,
                     0, 'C', false, 0, {}},
        // The command's own status is answered, not the engine's status of its copy.
        DispatchCase{"StatusWhileOnWithACopyTheEngineRefused", BackupState::kOn, 42, -1, kStatus, 4, 7, 0,
                     std::string("0") + '\0' + "ZZ", 2, 0, 'C', false, 0, {}},
        // A lock bias of 100 makes no command: this is another client's request.
        DispatchCase{"LockBiasedOnWhileOffIsHandedOn", BackupState::kOff, 142, -1, kOn, 2, 0, 0, std::nullopt, 2,
                     std::nullopt, 'O', false, 'I', {kEndCoSome}},
        DispatchCase{"LockBiasedOnWhileOnIsRefused", BackupState::kOn, 142, -1, kOn, 2, 0, 88, std::nullopt, 2, 88, '-',
                     false, 0, {}},
        DispatchCase{"NullDataBufferIsNoCommand", BackupState::kOff, 42, -1, "", 2, 0, 0, std::nullopt, 2,
                     std::nullopt, 'O', false, 'I', {kEndCoSome}},
        DispatchCase{"DataLengthZeroIsNoCommand", BackupState::kOff, 42, -1, kOn, 0, 0, 0, std::nullopt, 0,
                     std::nullopt, 'O', false, 'I', {kEndCoSome}},
        DispatchCase{"DataLengthZeroWhileOnIsRefused", BackupState::kOn, 42, -1, kStatus, 0, 0, 88, std::nullopt, 0,
                     88, '-', false, 0, {}},
        DispatchCase{"OtherStartWhileOnIsRefused", BackupState::kOn, 42, 0, kNames, 31, 0, 88, std::nullopt, 31, 88,
                     '-', false, 0, {}},
        DispatchCase{"OtherStartWhileOffIsHandedOnAndLogged", BackupState::kOff, 42, 0, kNames, 31, 0, 0,
                     std::nullopt, 31, std::nullopt, 'O', false, 'I',
                     {kStartCo, R"("C:\DATA\A.DAT")", R"("C:\DATA\B.DAT")"}},
        DispatchCase{"OtherStartWhileRecoveringIsHandedOn", BackupState::kRecovery, 42, 0, kNames, 31, 0, 0,
                     std::nullopt, 31, std::nullopt, 'O', false, 'I', {kStartCo}},
        DispatchCase{"OtherStartThatFailsWhileOffIsNotLogged", BackupState::kOff, 42, 0, kNames, 31, 85, 85,
                     std::nullopt, 31, std::nullopt, 'O', false, 0, {}},
        DispatchCase{"OtherEndAllWhileOff", BackupState::kOff, 42, 1, "", 0, 0, 0, std::nullopt, 0, std::nullopt, 'O',
                     false, 'I', {kEndCoAll}},
        DispatchCase{"OtherEndSomeWhileOn", BackupState::kOn, 42, 2, kNames, 31, 0, 0, std::nullopt, 31,
                     std::nullopt, 'O', false, 'I', {kEndCoSome, R"("C:\DATA\B.DAT")"}},
        DispatchCase{"OtherEndSomeThatFailsWhileOn", BackupState::kOn, 42, 2, kNames, 31, 3, 3, std::nullopt, 31,
                     std::nullopt, 'O', false, 'I', {kEndCoSomeError, R"("C:\DATA\A.DAT")"}},
        DispatchCase{"OtherEndAllWhileOn", BackupState::kOn, 42, 1, "", 0, 0, 0, std::nullopt, 0, std::nullopt, 'O',
                     false, 'I', {kEndCoAll}},
        DispatchCase{"OtherEndAllGoingOnWhileOn", BackupState::kOn, 42, 5, "", 0, 0, 0, std::nullopt, 0,
                     std::nullopt, 'O', false, 'I', {kEndCoAll}},
        DispatchCase{"OtherUnknownKeyWhileOnIsRefused", BackupState::kOn, 42, 4, kNames, 31, 0, 88, std::nullopt, 31,
                     88, '-', false, 0, {}},
        DispatchCase{"OpenWhileOnEntersBackupMode", BackupState::kOn, 0, 0, "", 0, 0, 0, std::nullopt, 0,
                     std::nullopt, 'O', true, 'E', {}},
        DispatchCase{"LockBiasedOpenWhileOnEntersBackupMode", BackupState::kOn, 200, 0, "", 0, 0, 0, std::nullopt, 0,
                     std::nullopt, 'O', true, 'E', {}},
        DispatchCase{"FailedOpenDoesNothingElse", BackupState::kOn, 0, 0, "", 0, 12, 12, std::nullopt, 0,
                     std::nullopt, 'O', false, 0, {}},
        DispatchCase{"Op64KeyMinus8EntersBackupMode", BackupState::kOn, 64, -8, "", 0, 0, 0, std::nullopt, 0,
                     std::nullopt, 'O', true, 'E', {}},
        DispatchCase{"Op64KeyMinus1DoesNot", BackupState::kOn, 64, -1, "", 0, 0, 0, std::nullopt, 0, std::nullopt,
                     'O', false, 0, {}},
        DispatchCase{"OtherOperationIsHandedOn", BackupState::kOn, 5, -1, kOn, 2, 9, 9, std::nullopt, 2, std::nullopt,
                     'O', false, 0, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// The callback must decode the names before it calls the engine, because the engine overwrites
// them. It starts with A and B, reads back B as failed, and removes it, which leaves A as ended.
TEST_F(HookEventCallbackTest, EndSomeGoingOnAfterErrorsLogsTheEndedAndTheFailedFiles) {
  setState(BackupState::kOn);
  InterceptedRequest request(42, 6, bytesOf(kNames), uint32_t(kNames.size()));
  // The status follows the closing quote of the name. The removal must match B in spite of it, or
  // B would be logged as ended too.
  const std::string failed = R"("C:\DATA\B.DAT"88)";
  host_.pass = [&](EngineRequestBlock* block) {
    std::memcpy(block->data, failed.data(), failed.size());
    // The answer takes 17 bytes of a 31-byte buffer whose length is not changed. The zero byte
    // ends the decoding there; without it the rest of the old list would be read as well.
    block->data[failed.size()] = 0;
    return uint16_t(88);
  };
  EXPECT_EQ(hookEventCallback(request.block()), 88u);
  const std::string text = log();
  const size_t split = text.find(kEndCoSomeContinueOnError);
  // Must stop the test on failure, because substr with npos throws.
  ASSERT_NE(split, std::string::npos) << text;
  EXPECT_NE(text.find(kEndCoSome), std::string::npos) << text;
  const std::string ended = text.substr(0, split);
  const std::string notEnded = text.substr(split);
  EXPECT_NE(ended.find(R"("C:\DATA\A.DAT")"), std::string::npos) << text;
  EXPECT_EQ(ended.find(R"(B.DAT)"), std::string::npos) << text;
  EXPECT_NE(notEnded.find(R"("C:\DATA\B.DAT")"), std::string::npos) << text;
}

// The list comes to 1,388,889 bytes, so decoding, display and logging have to cope with far more
// than a usual request. Finding both the first and the last name shows that the log text was not
// cut at its end.
TEST_F(HookEventCallbackTest, AnEndOfAHundredThousandFilesIsHandedOnAndLoggedWhole) {
  setState(BackupState::kOn);
  std::string names;
  for (int i = 0; i < 100000; ++i) names += (i == 0 ? "" : ",") + std::string("\"C:\\D\\F") + std::to_string(i) + "\"";
  InterceptedRequest request(42, 2, bytesOf(names), uint32_t(names.size()));
  host_.pass = [](EngineRequestBlock*) { return uint16_t(0); };
  EXPECT_EQ(hookEventCallback(request.block()), 0u);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_PASS_REQUEST), 1u);
  const std::string text = log();
  EXPECT_NE(text.find(kEndCoSome), std::string::npos);
  EXPECT_NE(text.find(R"("C:\D\F0")"), std::string::npos);
  EXPECT_NE(text.find(R"("C:\D\F99999")"), std::string::npos);
}

// A scripted engine that throws something the class library does not know.
struct BarrierCase {
  const char* name;
  uint32_t op;
  int32_t key;
  std::string data;
  uint32_t dataLen;
  uint32_t result;
  std::optional<std::string> dataAfter;
};

void PrintTo(const BarrierCase& row, std::ostream* out) { *out << row.name; }

class BarrierTest : public HookEventCallbackTest, public ::testing::WithParamInterface<BarrierCase> {};

// No state is set, so the rows rely on a fresh state manager not being on. While on, the other
// client's start would be refused with 88 before the engine is called, and never reach the throw.
TEST_P(BarrierTest, NothingEscapesIntoTheEngine) {
  const BarrierCase& row = GetParam();
  InterceptedRequest request(row.op, row.key, bytesOf(row.data), row.dataLen);
  // The return type is written out because a body that only throws would be deduced as void.
  host_.pass = [](EngineRequestBlock*) -> uint16_t { throw std::runtime_error("engine gone"); };
  EXPECT_EQ(hookEventCallback(request.block()), row.result);
  EXPECT_EQ(request.data(), bytesOf(row.dataAfter.value_or(row.data)));
}

// A command of length 4 has room for '3' and a zero byte, so the failure is told in the reply and
// the result is 0. With length 1 the reply cannot be written, so the result is 101 and the buffer
// stays unchanged. Requests that are no command get 101 directly.
INSTANTIATE_TEST_SUITE_P(
    Rows, BarrierTest,
    ::testing::Values(BarrierCase{"CommandGetsFailed", 42, -1, kStatus, 4, 0, std::string("3") + '\0' + "ZZ"},
                      BarrierCase{"CommandWithoutRoomGets101", 42, -1, kStatus, 1, 101, std::nullopt},
                      BarrierCase{"OtherClientsStartGets101", 42, 0, kNames, 31, 101, std::nullopt},
                      BarrierCase{"OpenGets101", 0, 0, "", 0, 101, std::nullopt},
                      BarrierCase{"OtherOperationGets101", 7, 0, "", 0, 101, std::nullopt}),
    [](const ::testing::TestParamInfo<BarrierCase>& info) { return std::string(info.param.name); });

struct PredicateCase {
  uint32_t op;
  int32_t key;
  std::string data;  // empty: a null buffer
  uint32_t dataLen;
  // The one predicate that answers true: A, B, C the commands, 0, 1, 2, 5, 6 the
  // continuous-operation keys; empty: none.
  const char* holds;
};

// Each row is put to all eight predicates, so it also proves that no second one answers true. Near
// misses change one thing at a time: the lock bias, the key, the letter, a null buffer or a zero
// length.
TEST(HookEventPredicatesTest, RecogniseByTheFullOperationCodeKeyAndFirstByte) {
  const PredicateCase rows[] = {
      {42, -1, "A", 1, "A"},       {42, -1, "B", 2, "B"},   {42, -1, "C", 2, "C"},  {42, -1, "D", 2, ""},
      {142, -1, "A", 2, ""},       {42, -2, "A", 2, ""},    {42, -1, "", 2, ""},    {42, -1, "A", 0, ""},
      {42, 0, "", 0, "0"},         {42, 1, "", 0, "1"},     {42, 2, "", 0, "2"},    {42, 5, "", 0, "5"},
      {42, 6, "", 0, "6"},         {142, 0, "", 0, ""},     {42, 4, "", 0, ""},     {0, 0, "", 0, ""},
  };
  for (const PredicateCase& row : rows) {
    InterceptedRequest request(row.op, row.key, bytesOf(row.data), row.dataLen);
    const EngineRequestBlock* block = request.block();
    // Made a string so that the comparisons below look at the text and not at pointers.
    const std::string holds = row.holds;
    // The rows run in a loop within one test, so a failure needs this to tell which row it came
    // from.
    SCOPED_TRACE(std::to_string(row.op) + " " + std::to_string(row.key) + " " + row.data);
    EXPECT_EQ(isBackupOnCommand(block), holds == "A");
    EXPECT_EQ(isBackupOffCommand(block), holds == "B");
    EXPECT_EQ(isBackupStatusCommand(block), holds == "C");
    EXPECT_EQ(isStartCo(block), holds == "0");
    EXPECT_EQ(isEndCoAll(block), holds == "1");
    EXPECT_EQ(isEndCoSome(block), holds == "2");
    EXPECT_EQ(isEndCoAllContinueOnError(block), holds == "5");
    EXPECT_EQ(isEndCoSomeContinueOnError(block), holds == "6");
  }
}

}  // namespace
