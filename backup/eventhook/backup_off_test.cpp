// OFF and the undo of a failed ON over scripted engine answers: the reply, the state
// and the error flag after, each log entry, "dfl.txt" and the file table.
#include "backup/eventhook/backup_off.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/backup_status.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"

namespace {

using sweh::testing::coCalls;
using sweh::testing::commandBytes;
using sweh::testing::dataText;
using sweh::testing::InterceptedRequest;
using sweh::testing::isContinuousOperation;
using sweh::testing::LogEntry;
using sweh::testing::writeAnswer;
using vcde::hook::EngineRequestBlock;

// Registered during static initialisation, so the class library is set up before the first test
// runs; googletest owns the environment and deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kA[] = "C:\\SW\\DATA\\A.DAT";
constexpr char kB[] = "C:\\SW\\DATA\\B.DAT";
// Each name is quoted and the two are joined by a comma: 16 characters and two quotes per name
// plus the comma make 37 bytes.
constexpr char kBothSent[] = "\"C:\\SW\\DATA\\A.DAT\",\"C:\\SW\\DATA\\B.DAT\"";
// These are the rendered texts, not the message keys that OFF passes to the logger, so a change of
// wording in the messages must be repeated here.
constexpr char kOffFiles[] = "Stashwell is now OFF for these files:";
constexpr char kOffError[] = "Stashwell is unable to complete the OFF request for these files:";
constexpr char kNoEh[] = "Unable to process the Stashwell OFF request.";

// The entry's level and whether its text holds each of `parts`.
void expectEntry(const LogEntry& entry, char level, const std::vector<std::string>& parts,
                 const std::vector<std::string>& absent = {}) {
  EXPECT_EQ(entry.level, level) << entry.text;
  for (const std::string& part : parts) {
    EXPECT_NE(entry.text.find(part), std::string::npos) << part << " in " << entry.text;
  }
  // Catches a file that turns up in the wrong list, such as one the engine refused being logged as
  // ended.
  for (const std::string& part : absent) {
    EXPECT_EQ(entry.text.find(part), std::string::npos) << part << " in " << entry.text;
  }
}

// Swaps the real pause for a counter, so a test never waits in real time and can tell whether OFF
// waited at all.
class BackupOffTest : public sweh::testing::OffTest {
 protected:
  BackupOffTest() { setOffWaitSleeper([this](uint32_t) { ++sleeps_; }); }
  // The sleeper is a process-wide global whose lambda captures this fixture; left in place, it
  // would point to a destroyed object in the next test.
  ~BackupOffTest() override { setOffWaitSleeper(nullptr); }

  // OFF as the engine hands it over; the reply character is command_.data()[0].
  uint16_t off() { return handleBackupOff(command_.block()); }
  char replyChar() { return static_cast<char>(command_.data()[0]); }

  // Two bytes are the least that OFF can answer in: the reply character and the zero after it.
  InterceptedRequest command_{42, -1, commandBytes('B'), 2};
  int sleeps_ = 0;
};

TEST_F(BackupOffTest, EndsEveryFileAndForgetsThem) {
  startWith({kA, kB});
  // Status 0 means that every file was ended, so OFF does not read the buffer for names.
  host_.execute = [](EngineRequestBlock*) -> uint16_t { return 0; };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), '2');
  EXPECT_EQ(command_.data()[1], 0);
  EXPECT_EQ(command_.dataLen(), 2u);
  EXPECT_EQ(command_.block()->status, 0);
  const std::vector<sweh::testing::HostCall> ends = coCalls(host_, 6);
  ASSERT_EQ(ends.size(), 1u);
  // Both names in the engine's UTF-8 form, with nine bytes of room per file for the
  // statuses of an answer.
  const std::string sent = dataText(ends[0]);
  // Either order passes, because the list comes from the file table and the test does not rely on
  // the order in which the table yields it.
  EXPECT_TRUE(sent == kBothSent || sent == "\"C:\\SW\\DATA\\B.DAT\",\"C:\\SW\\DATA\\A.DAT\"") << sent;
  // Two files at nine bytes each give 18, so the request is 37 + 18 = 55 bytes long.
  EXPECT_EQ(ends[0].dataLen, sent.size() + 18);
  // OFF sends a copy of the intercepted block, which keeps the client the command came from.
  EXPECT_EQ(ends[0].client, command_.block()->client);
  // As numbers, the states are 0 for on, 1 for off, and 2 and 3 for the two that answer busy.
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(errorFlag(), 0);
  EXPECT_TRUE(table().empty());
  // Stands for a list that was deleted; a list that exists but names no file reads as an empty
  // string instead.
  EXPECT_EQ(dfl(), "<none>");
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  expectEntry(entries[0], 'I', {kOffFiles, kA, kB});
  EXPECT_EQ(sleeps_, 0);
}

TEST_F(BackupOffTest, WithoutFilesSendsNothing) {
  setState(0);
  // Raised beforehand so that the zero checked below proves OFF cleared it, even on the path that
  // sends no request.
  CStateMgr::getInstance()->setErrorFlag(1);
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), '2');
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(errorFlag(), 0);
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  expectEntry(entries[0], 'I', {"Stashwell is now OFF."});
}

// The engine could not end B: B stays in the table and "dfl.txt", A is logged as
// ended, the answer as it came is logged as the error, and the state is off anyway.
struct PartialCase {
  const char* name;
  uint16_t status;
  char reply;
  bool logsNoEngineSupport;
};

// googletest finds this by overload and prints the row's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const PartialCase& row, std::ostream* out) { *out << row.name; }

class BackupOffPartialTest : public BackupOffTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(BackupOffPartialTest, KeepsTheFilesTheEngineNames) {
  const PartialCase& row = GetParam();
  startWith({kA, kB});
  CStateMgr::getInstance()->setErrorFlag(1);
  host_.execute = [&](EngineRequestBlock* block) -> uint16_t {
    // The answer overwrites the list that was sent, with the status straight after the closing
    // quote, as in a quoted name followed by 88.
    if (isContinuousOperation(block, 6)) writeAnswer(block, "\"C:\\SW\\DATA\\B.DAT\"" + std::to_string(row.status));
    return row.status;
  };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), row.reply);
  // The engine's status stays in the copied block; the command's own status only says whether the
  // reply could be written.
  EXPECT_EQ(command_.block()->status, 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(errorFlag(), 0);
  EXPECT_EQ(table(), (std::set<std::string>{kB}));
  EXPECT_EQ(dfl(), std::string(kB) + "\n");
  const std::vector<LogEntry> entries = log();
  // Status 41 puts one more entry in front, so that row expects three entries with the lists at 1
  // and 2, while the others expect two, at 0 and 1.
  size_t at = 0;
  if (row.logsNoEngineSupport) {
    ASSERT_GE(entries.size(), 1u);
    expectEntry(entries[at++], 'E', {kNoEh});
  }
  ASSERT_EQ(entries.size(), at + 2);
  // The ended files are worked out as the snapshot minus the names in the answer: A and B less B
  // leaves A.
  expectEntry(entries[at], 'I', {kOffFiles, kA}, {"B.DAT"});
  expectEntry(entries[at + 1], 'E', {kOffError, kB, "(Status " + std::to_string(row.status) + ")"}, {"A.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Rows, BackupOffPartialTest,
                         ::testing::Values(PartialCase{"NoEventHandlerSupport", 41, '5', true},
                                           PartialCase{"NotInContinuousOperation", 88, '3', false},
                                           PartialCase{"Failed", 3, '3', false}),
                         [](const ::testing::TestParamInfo<PartialCase>& info) {
                           return std::string(info.param.name);
                         });

// Whatever shape the engine's answer has, the files it names, and only those, stay
// known after OFF.
struct GarbledCase {
  const char* name;
  std::string answer;
  std::set<std::string> kept;  // the file table, which holds names upper-cased
  std::string dfl;             // the names as the engine spelt them
};

void PrintTo(const GarbledCase& row, std::ostream* out) { *out << row.name; }

class BackupOffGarbledTest : public BackupOffTest, public ::testing::WithParamInterface<GarbledCase> {};

TEST_P(BackupOffGarbledTest, KeepsExactlyTheNamedFiles) {
  const GarbledCase& row = GetParam();
  startWith({kA, kB});
  host_.execute = [&](EngineRequestBlock* block) -> uint16_t {
    if (isContinuousOperation(block, 6)) writeAnswer(block, row.answer);
    // The returned status alone sends OFF down the partial path, so even an answer without names
    // gets the reply '3'.
    return 2;
  };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), '3');
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(table(), row.kept);
  EXPECT_EQ(dfl(), row.dfl);
}

// A name without its closing quote or without a full path is dropped, and its file then counts as
// ended: in the unbalanced row A is forgotten and only B is kept. An oversized status does not
// cost the entry its name.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupOffGarbledTest,
    ::testing::Values(
        GarbledCase{"TwentyDigitStatus", "\"C:\\SW\\DATA\\B.DAT\"99999999999999999999", {kB}, "C:\\SW\\DATA\\B.DAT\n"},
        GarbledCase{"UnbalancedQuote", "\"C:\\SW\\DATA\\B.DAT\"2,\"C:\\SW\\DATA\\A.DA", {kB},
                    "C:\\SW\\DATA\\B.DAT\n"},
        // A new list is written even when the answer names no file.
        GarbledCase{"EmptyAnswer", "", {}, ""},
        GarbledCase{"RelativeName", "\"DATA\\A.DAT\"2,\"C:\\SW\\DATA\\B.DAT\"2", {kB}, "C:\\SW\\DATA\\B.DAT\n"},
        GarbledCase{"LowerCaseName", "\"c:\\sw\\data\\b.dat\"88", {kB}, "c:\\sw\\data\\b.dat\n"},
        // The engine's word stands: a file it names stays known.
        GarbledCase{"NameNotSent", "\"C:\\SW\\DATA\\Z.DAT\"88", {"C:\\SW\\DATA\\Z.DAT"}, "C:\\SW\\DATA\\Z.DAT\n"}),
    [](const ::testing::TestParamInfo<GarbledCase>& info) { return std::string(info.param.name); });

// The only file is refused, so snapshot minus failed is empty and the information entry is left
// out; just the error remains.
TEST_F(BackupOffTest, NoFileEndedLogsNoEndedFiles) {
  startWith({kA});
  host_.execute = [](EngineRequestBlock* block) -> uint16_t {
    writeAnswer(block, "\"C:\\SW\\DATA\\A.DAT\"88");
    return 88;
  };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), '3');
  EXPECT_EQ(table(), (std::set<std::string>{kA}));
  EXPECT_EQ(dfl(), std::string(kA) + "\n");
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  expectEntry(entries[0], 'E', {kOffError, kA});
}

// The reply is written twice here: '2' before the work starts, then '3' over it from the exception
// handler. The request throws before OFF reaches the steps that forget files, so the table and the
// durable list still match the restored state.
TEST_F(BackupOffTest, ExceptionRestoresTheEntryStateAndAnswersFailed) {
  startWith({kA});
  host_.execute = [](EngineRequestBlock*) -> uint16_t { throw vq::ResultException(E_ACCESSDENIED); };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(replyChar(), '3');
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(table(), (std::set<std::string>{kA}));
  EXPECT_EQ(dfl(), std::string(kA) + "\n");
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  expectEntry(entries[0], 'E', {"Error code 0x80070005 is returned."});
}

TEST_F(BackupOffTest, ReplyNotWritableLeavesEverything) {
  startWith({kA});
  // One byte holds the command but no reply. OFF writes its reply before it changes the state, so
  // the failure with 22 ends it with nothing to undo.
  InterceptedRequest shortCommand(42, -1, commandBytes('B'), 1);
  EXPECT_EQ(handleBackupOff(shortCommand.block()), 22);
  EXPECT_EQ(shortCommand.block()->status, 22);
  EXPECT_EQ(shortCommand.data(), commandBytes('B'));
  EXPECT_EQ(shortCommand.dataLen(), 1u);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_EQ(table(), (std::set<std::string>{kA}));
  EXPECT_EQ(dfl(), std::string(kA) + "\n");
  EXPECT_TRUE(log().empty());
}

// OFF outside state 0 answers at once and touches nothing.
TEST_F(BackupOffTest, OutsideStateOnAnswersAtOnce) {
  struct Case {
    int32_t state;
    char reply;  // 0: no reply
  };
  // States 4 and -1 match no case of the switch, so OFF returns 0 and the command byte 'B' stays
  // as it was.
  for (const Case& c : {Case{1, '2'}, Case{2, '4'}, Case{3, '4'}, Case{4, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.state);
    // Must come before setState, because it leaves the state at 0 itself.
    startWith({kA});
    setState(c.state);
    InterceptedRequest command(42, -1, commandBytes('B'), 2);
    EXPECT_EQ(handleBackupOff(command.block()), 0);
    EXPECT_EQ(command.data()[0], c.reply != 0 ? uint8_t(c.reply) : uint8_t('B'));
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(table(), (std::set<std::string>{kA}));
    EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
    // Empties the table so that the next row starts from its own file alone.
    CHashTableMgr::getInstance()->clear();
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(BackupOffTest, WaitsInStepsWhileAnOpenIsCounted) {
  startWith({kA});
  std::optional<OpenInProgress> open;
  // Counts one open until it is reset, standing in for an open on another engine thread.
  open.emplace();
  std::vector<uint32_t> steps;
  // Takes the place of the fixture's counter. The count is still 1 at the first three looks and is
  // given back during the third sleep, so the fourth look ends the wait after exactly three steps.
  setOffWaitSleeper([&](uint32_t ms) {
    steps.push_back(ms);
    if (steps.size() == 3) open.reset();
  });
  host_.execute = [](EngineRequestBlock*) -> uint16_t {
    // Checked inside the request itself, which proves that the wait comes before the end request
    // and not merely before the return.
    EXPECT_EQ(opensInProgress(), 0);
    return 0;
  };
  EXPECT_EQ(off(), 0);
  EXPECT_EQ(steps, (std::vector<uint32_t>{100, 100, 100}));
  EXPECT_EQ(coCalls(host_, 6).size(), 1u);
}

TEST_F(BackupOffTest, StatusAnswersOnWithErrorsUntilOffClearsTheFlag) {
  startWith({kA});
  CStateMgr::getInstance()->setErrorFlag(1);
  // A fresh request for each query, since the reply overwrites the command byte.
  InterceptedRequest status(42, -1, commandBytes('C'), 2);
  handleBackupStatus(status.block());
  EXPECT_EQ(status.data()[0], '1');
  EXPECT_EQ(off(), 0);
  InterceptedRequest after(42, -1, commandBytes('C'), 2);
  handleBackupStatus(after.block());
  EXPECT_EQ(after.data()[0], '2');
}

class EndForAllTest : public BackupOffTest {};

// Unlike OFF, the undo keeps nothing for later: B is dropped from the table and the durable list
// even when the engine names it as not ended.
TEST_F(EndForAllTest, EndsAndForgetsWhateverTheEngineAnswers) {
  for (uint16_t status : {uint16_t(0), uint16_t(88)}) {
    SCOPED_TRACE(status);
    startWith({kA, kB});
    // Calls pile up across the rows, so without this the second row would count two end requests.
    // The log is deliberately left to grow and is checked after the loop.
    host_.clearCalls();
    host_.execute = [&](EngineRequestBlock* block) -> uint16_t {
      if (status != 0) writeAnswer(block, "\"C:\\SW\\DATA\\B.DAT\"88");
      return status;
    };
    endContinuousOperationForAll(command_.block());
    EXPECT_EQ(coCalls(host_, 6).size(), 1u);
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(dfl(), "<none>");
    // The state, the flag and the reply are ON's.
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(replyChar(), 'B');
  }
  const std::vector<LogEntry> entries = log();
  // Status 0 logs one entry with both files; status 88 logs two, the ended file and the refused
  // one.
  ASSERT_EQ(entries.size(), 3u);
  expectEntry(entries[0], 'I', {kOffFiles, kA, kB});
  expectEntry(entries[1], 'I', {kOffFiles, kA}, {"B.DAT"});
  // Kept as specified: the failures of an undo are information.
  expectEntry(entries[2], 'I', {kOffError, kB});
}

// OFF logs that it is off when there are no files, but the undo stays silent.
TEST_F(EndForAllTest, EmptyTableSendsNothing) {
  setState(0);
  endContinuousOperationForAll(command_.block());
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_TRUE(log().empty());
}

TEST_F(EndForAllTest, SwallowsTheEnginesException) {
  startWith({kA});
  host_.execute = [](EngineRequestBlock*) -> uint16_t { throw vq::ResultException(E_FAIL); };
  // A failed ON calls this after writing its own reply, with no handler around the call, so an
  // escaping exception would leave the callback.
  EXPECT_NO_THROW(endContinuousOperationForAll(command_.block()));
  EXPECT_EQ(state(), 0);
}

}  // namespace
