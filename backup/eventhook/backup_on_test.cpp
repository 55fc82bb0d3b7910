// The ON command over scripted engine answers: the reply, the status field and result,
// the state after, the start requests, each log entry, "dfl.txt" and the file table,
// for every row of its failure table and its edge cases. The engine's open files come
// from a twin of the management interface on the engine's socket.
#include "backup/eventhook/backup_on.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/file_list.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/zmi_services.h"
#include "classlib/testing/library_environment.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/testing/host_files.h"

namespace sweh::testing {
namespace {

// Registered during static initialisation, before the tests run; the test framework takes
// ownership of the object.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vcde::hook::EngineRequestBlock;
using vcde::zmi::testing::FakeManagementServer;

// The files the twin reports open.
class OpenCursors : public vcde::OpenCursorSource {
 public:
  // Replaces the whole list under the lock, so a query that arrives at the same time sees either
  // the old names or the new ones, not a mixture. The names must be ASCII, since each char becomes
  // one UTF-16 unit.
  void set(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    rows_.clear();
    for (const std::string& name : names) rows_.emplace_back(name.begin(), name.end());
  }
  std::vector<std::u16string> openCursorPaths() const override {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> rows_;
};

// The texts of the handler's message set that ON writes.
constexpr char kOn[] = "Stashwell is now ON.";
// The texts that end in a colon and a space are prefixes: the expected entry is the prefix plus
// shown() of the files. Entries are compared character for character, so a change of wording or
// spelling in the message set has to be repeated here.
constexpr char kOnFiles[] = "Stashwell is now ON for these files: ";
constexpr char kOffFiles[] = "Stashwell is now OFF for these files: ";
// Follows the error entry for status 22 or 101 when files were sent; a start request without files
// logs the error alone.
constexpr char kAttempted[] =
    "Stashwell is unable to complete the ON request and cannot determine the files that were successful. The "
    "files attempted are: ";
constexpr char kError22[] =
    "Tavrin status 22 is encountered. The data buffer parameter specified by the application is not large enough "
    "to accommodate the list of files that Stashwell could not put into continuous operation.";
constexpr char kError101[] =
    "Tavrin status 101 is encountered. There is not enough operating system memory available to turn Stashwell ON. "
    "To fix this problem, perform one or more of the following: (1) Go to Performance tuning in the server "
    "configuration and decrease the value for the Cache Allocation configuration option. (2) Add memory to the "
    "server.";
constexpr char kNoSupport[] =
    "Unable to process the Stashwell ON request. You may have an incompatible Vaultcore. Reinstall your Stashwell "
    "software.";
constexpr char kArchival[] = "Archival Logging is ON. Stashwell cannot be used at the same time as Archival Logging.";
constexpr char kIncluded[] =
    "Stashwell will attempt to put into Continous operations the following file from the include file list: ";
constexpr char kExcluded[] = "Stashwell has excluded these files: ";

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kB[] = "C:\\DATA\\B.DAT";
constexpr char kC[] = "C:\\DATA\\C.DAT";

// A list's display form: each name on a line of its own, quoted.
std::string shown(const std::vector<std::string>& names) {
  // For A and B this gives a line break, the quoted A, a comma, a line break and the quoted B. The
  // first name has a line break in front too, so a list starts on the line after its prefix.
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ",";
    text += "\r\n\"" + name + "\"";
  }
  return text;
}
// Status 85 yields a text that ends in "(Status 85)"; only 59 gets the extra sentence about the
// delta file.
std::string fileLine(const std::string& name, int status) {
  const std::string text = "Stashwell is unable to complete the ON request for the file: " + shown({name}) +
                           " (Status " + std::to_string(status) + ")";
  return status == 59 ? text + ". Delta file already exists in the directory." : text;
}
// The form in which file names travel to the engine: quoted, separated by commas, without line
// breaks. A per-file answer uses the same form with the status digits right after the closing
// quote, so the rows build it as quoted({kB}) + "85".
std::string quoted(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : ",\"") + name + "\"";
  return text;
}
// The file's exact content, one name per line in the order recorded, or the marker that dfl()
// gives when there is no list.
std::string dflOf(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return names.empty() ? "<none>" : text;
}

struct Expected {
  char level;
  std::string text;
};

// Scripts the engine's side of ON: startEngine() supplies the open files, startStatus_ and
// startAnswer_ the outcome of a start request, and runOn() runs the command and checks the reply
// bytes. A test then inspects the state, the log, the requests, the table and the durable list.
class OnTest : public OffTest {
 protected:
  OnTest() {
    EXPECT_EQ(::mkdir((root_.root().path() + "/vcde").c_str(), 0700), 0);
    // Drops an instance that an earlier test may have left, so this test does not go on using a
    // service from before its own twin existed.
    CZMIServices::release();
    // Reads the scripted status and answer when a request arrives, not when the fixture is built,
    // so a test can set them at any point before runOn().
    host_.execute = [this](EngineRequestBlock* block) -> uint16_t {
      if (isContinuousOperation(block, 4)) {
        // With an empty answer the list stays in the buffer just as the handler sent it.
        if (!startAnswer_.empty()) writeAnswer(block, startAnswer_);
        return startStatus_;
      }
      // Every other request succeeds, including those that end continuous operation during an
      // undo.
      return 0;
    };
  }
  ~OnTest() override { CZMIServices::release(); }

  // Without this call nothing listens on the socket and the open-file query fails, which the
  // exception test relies on.
  void startEngine(std::vector<std::string> open) {
    cursors_.set(std::move(open));
    server_ = std::make_unique<FakeManagementServer>(vcde::wire::socketPath(),
                                                     FakeManagementServer::managementService(cursors_));
  }
  void writeList(const char* name, const std::string& bytes) {
    vqwin::testing::write_file(root_.dataFolder() + "/" + name, bytes);
  }

  // Runs ON with `dataLen` and checks the reply bytes (none: the data unchanged).
  uint16_t runOn(std::optional<char> reply, uint32_t dataLen = 4) {
    // The reply is two bytes, the character and a zero, and the data length shrinks to 2. The
    // remaining two bytes must still hold their 0x5A filler, which shows that the handler wrote no
    // further.
    InterceptedRequest command(42, -1, commandBytes('A'), dataLen);
    const uint16_t result = handleBackupOn(command.block());
    if (reply) {
      EXPECT_EQ(command.data(), (std::vector<uint8_t>{uint8_t(*reply), 0, 0x5A, 0x5A}));
      EXPECT_EQ(*command.block()->dataLen, 2u);
    } else {
      EXPECT_EQ(command.data(), commandBytes('A'));
    }
    // Kept apart from the returned status because the two may differ: an unexpected engine status
    // is returned while the field stays 0.
    status_ = command.block()->status;
    return result;
  }

  // Each entry's level and text; a text's continuation lines as written, without the
  // log's indentation.
  void expectLog(const std::vector<Expected>& expected) {
    // The number and order of entries must match exactly. A wrong count ends only this helper; the
    // calling test carries on with its remaining checks.
    const std::vector<LogEntry> entries = log();
    ASSERT_EQ(entries.size(), expected.size()) << logText();
    for (size_t i = 0; i < expected.size(); ++i) {
      std::string text;
      // Undoes the log's folding: a newline and the run of spaces after it become one CR LF again,
      // so a file list compares equal to the output of shown().
      for (size_t at = 0; at < entries[i].text.size(); ++at) {
        if (entries[i].text[at] != '\n') {
          text += entries[i].text[at];
          continue;
        }
        text += "\r\n";
        while (at + 1 < entries[i].text.size() && entries[i].text[at + 1] == ' ') ++at;
      }
      EXPECT_EQ(entries[i].level, expected[i].level) << i;
      // Only the end of the entry is compared, since what the log puts in front varies. The three
      // spaces in the pattern pin the place where the text begins, so extra words before it would
      // fail the check.
      EXPECT_TRUE(text.ends_with("   " + expected[i].text)) << i << ": " << entries[i].text;
    }
  }
  std::string logText() {
    std::string text;
    for (const LogEntry& entry : log()) text += entry.text + "\n";
    return text;
  }
  std::vector<std::string> startLists() {
    std::vector<std::string> lists;
    for (const HostCall& call : coCalls(host_, 4)) lists.push_back(dataText(call));
    return lists;
  }

  // Declared before the server so that it is destroyed after it; the twin may ask for the names
  // until it is gone.
  OpenCursors cursors_;
  std::unique_ptr<FakeManagementServer> server_;
  uint16_t startStatus_ = 0;
  std::string startAnswer_;
  // A value that no test expects, so a check made without running ON fails.
  uint16_t status_ = 0xBEEF;
};

// One row of the failure table with two open files, A and B.
struct FailureRow {
  const char* name;
  uint16_t engineStatus;
  std::string engineAnswer;  // the per-file answer written over the list
  char reply;
  int32_t state;
  std::vector<Expected> log;
  // In a row with undone set, these are the files that went in before the undo; the table and the
  // list must then end up empty.
  std::vector<std::string> recorded;  // the file table and "dfl.txt" after
  bool undone;                        // every recorded file was ended again
};

// The test framework finds this by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class OnFailureTableTest : public OnTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(OnFailureTableTest, RepliesLogsAndRecordsAsTheRowSays) {
  const FailureRow& row = GetParam();
  startEngine({kA, kB});
  startStatus_ = row.engineStatus;
  startAnswer_ = row.engineAnswer;

  // The result is 0 in every row, even where ON fails: the failure is told by the reply character
  // alone.
  EXPECT_EQ(runOn(row.reply), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(state(), row.state);
  EXPECT_EQ(errorFlag(), 0);
  // One start request for both files, with 9 bytes of status room each.
  const std::vector<HostCall> starts = coCalls(host_, 4);
  ASSERT_EQ(starts.size(), 1u);
  // Each quoted name is 15 characters, so with the comma the list takes 31, and with 9 bytes for
  // each of the two files the request is 49 bytes long. Only the first 31 are compared, the rest
  // being status room.
  const std::string sent = quoted({kA, kB});
  EXPECT_EQ(starts[0].dataLen, sent.size() + 18);
  EXPECT_EQ(std::string(starts[0].data.begin(), starts[0].data.begin() + sent.size()), sent);
  expectLog(row.log);
  const std::vector<HostCall> ends = coCalls(host_, 6);
  // An undo with nothing recorded sends no end request at all, as in the row where both files were
  // refused.
  if (row.undone) {
    // The files recorded before the undo are ended in one request.
    ASSERT_EQ(ends.size(), row.recorded.empty() ? 0u : 1u);
    if (!ends.empty()) {
      EXPECT_EQ(dataText(ends[0]), quoted(row.recorded));
    }
    EXPECT_EQ(table(), std::set<std::string>{});
    EXPECT_EQ(dfl(), "<none>");
  } else {
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(table(), std::set<std::string>(row.recorded.begin(), row.recorded.end()));
    EXPECT_EQ(dfl(), dflOf(row.recorded));
  }
}

// Statuses 41, 22 and 101 refuse the request as a whole. For the others the per-file answer
// decides: a file it names was refused with the status given, and a file it leaves out counts as
// started. With B at 85, A alone is recorded and the reply is '0'; with B at 2, A is ended again
// and the reply is '3'. Statuses 12, 85, 94 and 59 cause no undo, and backup mode stays on even
// when they leave no file recorded.
INSTANTIATE_TEST_SUITE_P(
    Rows, OnFailureTableTest,
    ::testing::Values(
        FailureRow{"AllStarted", 0, "", '0', 0, {{'I', kOnFiles + shown({kA, kB})}}, {kA, kB}, false},
        FailureRow{"NoEventHandlerSupport", 41, "", '5', 1, {{'E', kNoSupport}}, {}, false},
        FailureRow{"DataBufferTooSmall",
                   22,
                   "",
                   '3',
                   1,
                   {{'E', kError22}, {'I', kAttempted + shown({kA, kB})}},
                   {},
                   false},
        FailureRow{"EngineOutOfMemory",
                   101,
                   "",
                   '3',
                   1,
                   {{'E', kError101}, {'I', kAttempted + shown({kA, kB})}},
                   {},
                   false},
        // A locked file is tolerated: logged as information, the other stays in.
        FailureRow{"OneFileLocked",
                   85,
                   quoted({kB}) + "85",
                   '0',
                   0,
                   {{'I', fileLine(kB, 85)}, {'I', kOnFiles + shown({kA})}},
                   {kA},
                   false},
        FailureRow{"ToleratedStatuses",
                   12,
                   quoted({kA}) + "12," + quoted({kB}) + "94",
                   '0',
                   0,
                   {{'I', fileLine(kA, 12)}, {'I', fileLine(kB, 94)}},
                   {},
                   false},
        // A delta file that exists already is an error line but no undo.
        FailureRow{"DeltaFileExists",
                   59,
                   quoted({kB}) + "59",
                   '0',
                   0,
                   {{'E', fileLine(kB, 59)}, {'I', kOnFiles + shown({kA})}},
                   {kA},
                   false},
        // A real failure ends the file that did go in, and forgets both.
        FailureRow{"OneFileFailed",
                   2,
                   quoted({kB}) + "2",
                   '3',
                   1,
                   {{'E', fileLine(kB, 2)}, {'I', kOnFiles + shown({kA})}, {'I', kOffFiles + shown({kA})}},
                   {kA},
                   true},
        // A status run too long for 16 bits saturates: a real failure.
        FailureRow{"TwentyDigitStatus",
                   2,
                   quoted({kB}) + "99999999999999999999",
                   '3',
                   1,
                   {{'E', fileLine(kB, 65535)}, {'I', kOnFiles + shown({kA})}, {'I', kOffFiles + shown({kA})}},
                   {kA},
                   true},
        // An entry without its closing quote names no file.
        FailureRow{"UnbalancedQuote",
                   85,
                   quoted({kB}) + "85,\"C:\\DATA\\A.DA",
                   '0',
                   0,
                   {{'I', fileLine(kB, 85)}, {'I', kOnFiles + shown({kA})}},
                   {kA},
                   false},
        // Beside a 59, a real failure still undoes the command.
        FailureRow{"DeltaFileAndAFailure",
                   59,
                   quoted({kA}) + "59," + quoted({kB}) + "7",
                   '3',
                   1,
                   {{'E', fileLine(kA, 59)}, {'E', fileLine(kB, 7)}},
                   {},
                   true}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The twin is running and has a file open, so the '3' can come only from archival logging, and the
// count of 0 shows that ON gives up before it sends the engine anything.
TEST_F(OnTest, ArchivalLoggingAnswersFailedAndLeavesBackupModeOff) {
  setArchivalLogging();
  startEngine({kA});
  EXPECT_EQ(runOn('3'), 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  expectLog({{'E', kArchival}});
  EXPECT_EQ(dfl(), "<none>");
}

// Kept as specified: the state is on before the reply is known to fit.
TEST_F(OnTest, ACommandWithoutRoomForTheReplyLeavesBackupModeOnAndTouchesNoFile) {
  // One byte cannot hold the two-byte reply, so 22 appears both as the result and in the status
  // field, and the data stays as it was.
  startEngine({kA});
  EXPECT_EQ(runOn(std::nullopt, 1), 22);
  EXPECT_EQ(status_, 22);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  expectLog({});
  EXPECT_EQ(dfl(), "<none>");
}

TEST_F(OnTest, AnExceptionEndsEveryRecordedFileAndTurnsBackupModeOff) {
  // No twin on the socket: the open-file query fails.
  EXPECT_EQ(runOn('3'), 0);
  // The failed query is reported as '3' with result 0, and the state goes back to off. No file had
  // been recorded yet, so the error is the only entry and no OFF entry follows.
  EXPECT_EQ(state(), 1);
  EXPECT_TRUE(coCalls(host_, 4).empty());
  const std::vector<LogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u) << logText();
  EXPECT_EQ(entries[0].level, 'E');
  EXPECT_TRUE(entries[0].text.ends_with(" in VlStart Error code 0x80004005 is returned.")) << entries[0].text;
  EXPECT_EQ(table(), std::set<std::string>{});
  EXPECT_EQ(dfl(), "<none>");
}

TEST_F(OnTest, AnExcludePatternThatCannotBeEvaluatedIsLoggedAndEveryFileIsSent) {
  // The bracket is left open, which makes the pattern invalid. The file then counts as not
  // excluded, and ON still answers '0'.
  writeList("efl.txt", "C:\\DATA\\[A\n");
  startEngine({kA});
  EXPECT_EQ(runOn('0'), 0);
  expectLog({{'E',
              "Regular expression parser error while matching file \"C:\\DATA\\A.DAT\" against exclude/include file "
              "list."},
             {'I', kOnFiles + shown({kA})}});
  EXPECT_EQ(dfl(), dflOf({kA}));
}

// State, error flag, and the reply; none of them sends anything or changes the state.
struct StateRow {
  const char* name;
  int32_t state;
  // Matters for the reply only in state 0, where it turns '0' into '1'; ON must leave it as it
  // found it.
  int32_t errorFlag;
  std::optional<char> reply;
};

void PrintTo(const StateRow& row, std::ostream* out) { *out << row.name; }

class OnStateTest : public OnTest, public ::testing::WithParamInterface<StateRow> {};

// A file is open here, so a handler that went on past the state check would have something to send
// and the request count would show it.
TEST_P(OnStateTest, AnswersWithoutTouchingAFile) {
  const StateRow& row = GetParam();
  startEngine({kA});
  setState(row.state);
  CStateMgr::getInstance()->setErrorFlag(row.errorFlag);
  EXPECT_EQ(runOn(row.reply), 0);
  EXPECT_EQ(state(), row.state);
  EXPECT_EQ(errorFlag(), row.errorFlag);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  expectLog({});
}

// State 1 is absent because it is the one in which ON does its work. States 2 and 3 share the
// reply '4', and 7 stands for a value outside the range, which returns 0 and leaves the data
// alone.
INSTANTIATE_TEST_SUITE_P(Rows, OnStateTest,
                         ::testing::Values(StateRow{"On", 0, 0, '0'}, StateRow{"OnWithErrors", 0, 1, '1'},
                                           StateRow{"TurningOff", 2, 0, '4'}, StateRow{"Recovery", 3, 0, '4'},
                                           StateRow{"OutsideTheStates", 7, 0, std::nullopt}),
                         [](const ::testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });

// Without a file to send: one start request of a single zero byte.
struct EmptyRow {
  const char* name;
  uint16_t engineStatus;
  uint16_t result;
  char reply;
  int32_t state;
  std::vector<Expected> log;
};

void PrintTo(const EmptyRow& row, std::ostream* out) { *out << row.name; }

class OnWithoutFilesTest : public OnTest, public ::testing::WithParamInterface<EmptyRow> {};

TEST_P(OnWithoutFilesTest, SendsOneEmptyStart) {
  const EmptyRow& row = GetParam();
  startEngine({});
  startStatus_ = row.engineStatus;
  EXPECT_EQ(runOn(row.reply), row.result);
  // Comes to 0 for each row: with engine status 2 the result is also 2 and the first branch gives
  // 0, and in the other rows the result itself is 0. The engine's status is thus returned but not
  // written to the field.
  EXPECT_EQ(status_, row.result == row.engineStatus && row.engineStatus != 0 ? 0 : row.result);
  EXPECT_EQ(state(), row.state);
  const std::vector<HostCall> starts = coCalls(host_, 4);
  // Even with no file the engine is asked once, with one zero byte as data, because its answer
  // decides whether backup mode may stay on.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].dataLen, 1u);
  EXPECT_EQ(starts[0].data, std::vector<uint8_t>{0});
  expectLog(row.log);
  EXPECT_EQ(dfl(), "<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OnWithoutFilesTest,
    ::testing::Values(EmptyRow{"Started", 0, 0, '0', 0, {{'I', kOn}}},
                      EmptyRow{"NoEventHandlerSupport", 41, 0, '5', 1, {{'E', kNoSupport}}},
                      EmptyRow{"DataBufferTooSmall", 22, 0, '3', 1, {{'E', kError22}}},
                      EmptyRow{"EngineOutOfMemory", 101, 0, '3', 1, {{'E', kError101}}},
                      // Kept as specified: backup mode stays on with '0' and the
                      // engine's status is returned for the callback to report.
                      EmptyRow{"UnexpectedStatus", 2, 2, '0', 0, {}}),
    [](const ::testing::TestParamInfo<EmptyRow>& info) { return std::string(info.param.name); });

// A is both open and on the include list, yet is sent once; its include entry is logged all the
// same. B is open but excluded. The list sent keeps the open files first and the included ones
// after them, which gives A, C.
TEST_F(OnTest, IncludedFilesJoinTheOpenOnesOnceAndExcludedOnesStayOut) {
  writeList("ifl.txt", std::string(kA) + ";" + kC + "\n");
  writeList("efl.txt", std::string(kB) + "\n");
  startEngine({kA, kB});
  EXPECT_EQ(runOn('0'), 0);
  EXPECT_EQ(startLists(), std::vector<std::string>{quoted({kA, kC})});
  expectLog({{'I', kIncluded + std::string("C:\\DATA\\A.DAT")},
             {'I', kIncluded + std::string("C:\\DATA\\C.DAT")},
             {'I', kExcluded + shown({kB})},
             {'I', kOnFiles + shown({kA, kC})}});
  EXPECT_EQ(table(), (std::set<std::string>{kA, kC}));
  EXPECT_EQ(dfl(), dflOf({kA, kC}));
}

TEST_F(OnTest, FilesAlreadyInTheTableAreNotSentAgain) {
  // Puts A into the file table only, not into the durable list. That is why the list holds just B
  // afterwards: ON adds the files it started itself. The temporary reference lives until the end
  // of the statement, so the raw pointer stays valid during add().
  CHashTableMgr::getInstance()->add([] {
    vq::Reference<CFileList> files = new CFileList;
    files->addFile(kA);
    return files;
  }().get());
  startEngine({kA, kB});
  EXPECT_EQ(runOn('0'), 0);
  EXPECT_EQ(startLists(), std::vector<std::string>{quoted({kB})});
  EXPECT_EQ(dfl(), dflOf({kB}));
}

}  // namespace
}  // namespace sweh::testing
