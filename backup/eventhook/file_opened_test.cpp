// A file opened while backup mode is on, over scripted engine answers: the requests
// sent, the error flag, each log entry, "dfl.txt" and the file table; and the two
// checks it shares with ON.
#include "backup/eventhook/file_opened.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/backup_off.h"
#include "backup/eventhook/backup_status.h"
#include "backup/eventhook/handler_checks.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

using sweh::testing::answerName;
using sweh::testing::coCalls;
using sweh::testing::commandBytes;
using sweh::testing::dataText;
using sweh::testing::InterceptedRequest;
using sweh::testing::isContinuousOperation;
using sweh::testing::isNameQuery;
using sweh::testing::LogEntry;
using vcde::hook::EngineRequestBlock;

// GoogleTest takes ownership of a registered environment, so this pointer is never deleted here.
// It is a namespace-scope constant so that registration happens before the tests run.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kA[] = "C:\\SW\\DATA\\A.DAT";
constexpr char kB[] = "C:\\SW\\DATA\\B.DAT";

// Tests set up the state and lists, script the host's answers, call opened(), then compare the
// requests, flag, log and lists it left behind.
class FileOpenedTest : public sweh::testing::OffTest {
 protected:
  // The engine names `name` for the open and answers the start request with `start`.
  void script(const std::string& name, uint16_t start) {
    // Captures by value, because the host calls this lambda after script() has returned and its
    // parameters are gone.
    host_.execute = [name, start](EngineRequestBlock* block) -> uint16_t {
      if (isNameQuery(block)) return answerName(block, name);
      // A start request is recognised by key number 4; whatever else the handler sends is answered
      // 0, so only the start can fail.
      return isContinuousOperation(block, 4) ? start : 0;
    };
  }
  int32_t opened() { return handleFileOpened(open_.block()); }

  InterceptedRequest open_{0, 0, std::vector<uint8_t>(64), 64};
};

TEST_F(FileOpenedTest, PutsTheFileIntoBackupMode) {
  // B is already listed, which shows that a new file is added beside the old entries and does not
  // replace them.
  startWith({kB});
  script("c:\\sw\\data\\a.dat", 0);
  EXPECT_EQ(opened(), 0);
  const std::vector<sweh::testing::HostCall> starts = coCalls(host_, 4);
  ASSERT_EQ(starts.size(), 1u);
  // Upper-cased by the table's filter, nine bytes of room for the answer's status.
  EXPECT_EQ(dataText(starts[0]), "\"C:\\SW\\DATA\\A.DAT\"");
  // The quoted path is 16 characters plus 2 quotes, 18 in all, and setStatusRoom adds 9 more, so
  // the request is 27 bytes long.
  EXPECT_EQ(starts[0].dataLen, 18u + 9u);
  // The start request is built from a copy of the open's block, so it carries the client of that
  // open.
  EXPECT_EQ(starts[0].client, open_.block()->client);
  EXPECT_EQ(errorFlag(), 0);
  EXPECT_EQ(table(), (std::set<std::string>{kA, kB}));
  // The durable list keeps its order, old entry first, whereas the table is compared as a set.
  EXPECT_EQ(dfl(), std::string(kB) + "\n" + kA + "\n");
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'I');
  EXPECT_NE(entries[0].text.find("Stashwell is now ON for this file:"), std::string::npos) << entries[0].text;
  EXPECT_NE(entries[0].text.find(kA), std::string::npos) << entries[0].text;
  // The count must be back at zero after each open, since OFF waits for it.
  EXPECT_EQ(opensInProgress(), 0);
}

struct StartCase {
  const char* name;
  uint16_t status;
  uint16_t errorFlag;
  std::vector<std::string> logged;  // the error entries' texts, in order
};

// GoogleTest finds this by argument-dependent lookup and names a failing row instead of dumping
// the struct's bytes.
void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

class FileOpenedStartTest : public FileOpenedTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FileOpenedStartTest, RefusedStartChangesNoList) {
  const StartCase& row = GetParam();
  startWith({kB});
  script(kA, row.status);
  EXPECT_EQ(opened(), 0);
  // Exactly one start request goes out: a refusal is not retried, whatever the status.
  EXPECT_EQ(coCalls(host_, 4).size(), 1u);
  // Tolerated statuses leave the flag at 0 and log nothing, yet the file still joins neither list,
  // because only status 0 reaches the two add calls.
  EXPECT_EQ(errorFlag(), row.errorFlag);
  EXPECT_EQ(table(), (std::set<std::string>{kB}));
  EXPECT_EQ(dfl(), std::string(kB) + "\n");
  const std::vector<LogEntry> entries = log();
  // Has to be an ASSERT: the loop below indexes row.logged by the entry number and would run past
  // its end if there were more entries than texts.
  ASSERT_EQ(entries.size(), row.logged.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].level, 'E');
    EXPECT_NE(entries[i].text.find(row.logged[i]), std::string::npos) << entries[i].text;
  }
  EXPECT_EQ(opensInProgress(), 0);
}

// Status 3 logs one per-file entry. 22 and 101 log a general entry first and then the per-file
// one, so the order of the texts matters. 59 also logs one entry, but with the delta file wording.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileOpenedStartTest,
    ::testing::Values(
        StartCase{"Locked", 85, 0, {}}, StartCase{"Tolerated12", 12, 0, {}},
        StartCase{"AlreadyInContinuousOperation", 88, 0, {}}, StartCase{"Permission", 94, 0, {}},
        StartCase{"DeltaFileExists", 59, 1, {"A.DAT\" (Status 59). Delta file already exists in the directory."}},
        StartCase{"FileError", 3, 1, {"A.DAT\" (Status 3)"}},
        StartCase{"BufferTooSmall", 22, 1, {"Tavrin status 22 is encountered.", "A.DAT\" (Status 22)"}},
        StartCase{"OutOfMemory", 101, 1, {"Tavrin status 101 is encountered.", "A.DAT\" (Status 101)"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The error flag outlives the open that set it: command 'C' answers '1' while it stands, and after
// command 'B' has answered '2', 'C' answers '2' as well.
TEST_F(FileOpenedTest, AnOpenAnswered59MakesStatusAnswerOnWithErrorsUntilOff) {
  setState(0);
  script(kA, 59);
  opened();
  InterceptedRequest status(42, -1, commandBytes('C'), 2);
  handleBackupStatus(status.block());
  EXPECT_EQ(status.data()[0], '1');
  InterceptedRequest off(42, -1, commandBytes('B'), 2);
  handleBackupOff(off.block());
  EXPECT_EQ(off.data()[0], '2');
  InterceptedRequest after(42, -1, commandBytes('C'), 2);
  handleBackupStatus(after.block());
  EXPECT_EQ(after.data()[0], '2');
}

TEST_F(FileOpenedTest, NameQueryFailureSetsTheFlag) {
  setState(0);
  // Answers every request with 7, so the handler stops at the name query, before the exclude list
  // or a start request.
  host_.execute = [](EngineRequestBlock*) -> uint16_t { return 7; };
  EXPECT_EQ(opened(), 0);
  EXPECT_EQ(coCalls(host_, 4).size(), 0u);
  EXPECT_EQ(errorFlag(), 1);
  EXPECT_TRUE(table().empty());
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'E');
  EXPECT_NE(entries[0].text.find("Error getting file name (Status 7)."), std::string::npos) << entries[0].text;
}

TEST_F(FileOpenedTest, ArchivalLoggingSetsTheFlagAndAsksNothing) {
  setState(0);
  setArchivalLogging();
  script(kA, 0);
  // This direct call logs the first of the two entries expected below; the handler's own check
  // logs the second.
  EXPECT_TRUE(checkArchivalLogging());
  EXPECT_EQ(opened(), 0);
  // The check comes before the name query, so no request of any kind may reach the engine.
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_EQ(errorFlag(), 1);
  EXPECT_TRUE(table().empty());
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 2u);  // one from each check
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.level, 'E');
    EXPECT_NE(entry.text.find("Archival Logging is ON."), std::string::npos) << entry.text;
  }
  EXPECT_EQ(opensInProgress(), 0);
}

TEST_F(FileOpenedTest, UnreadableArchivalSettingCountsAsOffUnlogged) {
  EXPECT_FALSE(checkArchivalLogging());
  EXPECT_TRUE(log().empty());
}

// States 1 to 3 end at the state check, which returns the state itself. The rows with state 0 get
// as far as the name query, then stop because the file list is empty: the known name is filtered
// out despite its lower case, and UNC and relative names are not accepted as files.
TEST_F(FileOpenedTest, NothingIsSentFor) {
  struct Case {
    const char* name;
    int32_t state;
    const char* file;
    bool known;
  };
  for (const Case& c : {Case{"state off", 1, kA, false}, Case{"turning off", 2, kA, false},
                        Case{"recovery", 3, kA, false}, Case{"a known file", 0, "c:\\sw\\data\\a.dat", true},
                        Case{"a UNC name", 0, "\\\\SERVER\\SHARE\\A.DAT", false},
                        Case{"a relative name", 0, "A.DAT", false}}) {
    SCOPED_TRACE(c.name);
    startWith(c.known ? std::vector<std::string>{kA} : std::vector<std::string>{});
    // Comes after startWith, which leaves the state on, so that the row's own state is the one the
    // handler reads.
    setState(c.state);
    // The host is shared by all rows, so calls recorded earlier must not count towards this one.
    host_.clearCalls();
    script(c.file, 0);
    EXPECT_EQ(opened(), c.state);
    EXPECT_EQ(coCalls(host_, 4).size(), 0u);
    // With backup mode on the name query itself is sent, so a total of zero holds only for the
    // other states.
    if (c.state != 0) {
      EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
    }
    EXPECT_EQ(errorFlag(), 0);
    EXPECT_EQ(opensInProgress(), 0);
  }
  EXPECT_TRUE(log().empty());
}

// Exclusion is no failure: it leaves the flag at 0 and logs at the information level, after the
// name query but before any start request.
TEST_F(FileOpenedTest, ExcludedFileIsLoggedAndLeftAlone) {
  vqwin::testing::write_file(root_.dataFolder() + "/efl.txt", "C:\\SW\\DATA\\*.TMP\n");
  setState(0);
  script("C:\\SW\\DATA\\X.TMP", 0);
  EXPECT_EQ(opened(), 0);
  EXPECT_EQ(coCalls(host_, 4).size(), 0u);
  EXPECT_EQ(errorFlag(), 0);
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'I');
  EXPECT_NE(entries[0].text.find("Stashwell has excluded this file: C:\\SW\\DATA\\X.TMP"), std::string::npos)
      << entries[0].text;
}

TEST_F(FileOpenedTest, ExceptionSetsTheFlagAndGivesTheCountBack) {
  setState(0);
  host_.execute = [](EngineRequestBlock* block) -> uint16_t {
    if (isNameQuery(block)) return answerName(block, kA);
    // Thrown from the start request, after the name query succeeded, so the exception leaves
    // putIntoBackupMode before the table is touched. The handler catches it, sets the flag and
    // returns 0, and the counter object gives the count back on the way out.
    throw vq::ResultException(E_ACCESSDENIED);
  };
  EXPECT_EQ(opened(), 0);
  EXPECT_EQ(errorFlag(), 1);
  EXPECT_EQ(opensInProgress(), 0);
  EXPECT_TRUE(table().empty());
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'E');
  // 0x80070005 is the value of E_ACCESSDENIED, so the logged code is the one thrown.
  EXPECT_NE(entries[0].text.find("Error code 0x80070005 is returned. Stashwell is unable to complete the ON request"),
            std::string::npos)
      << entries[0].text;
}

TEST(FileErrorStatusTest, OnlyTheToleratedStatusesAreNoError) {
  for (uint16_t status : {0, 12, 85, 88, 94}) EXPECT_FALSE(isFileErrorStatus(status)) << status;
  // 11 and 86 sit right beside tolerated values, which shows that single statuses are tolerated
  // and not ranges; 65535 is the largest value the parameter can hold.
  for (uint16_t status : {1, 3, 11, 22, 41, 59, 86, 101, 65535}) EXPECT_TRUE(isFileErrorStatus(status)) << status;
}

}  // namespace
