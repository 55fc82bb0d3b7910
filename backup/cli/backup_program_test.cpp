// The console program in the test's process, through its seams: stand-ins for the
// backup API's entries (answers the library never gives, entries that throw), message
// sets that lack a text, writers that fail, and makers of the writer and the message
// set that fail.
#include "backup/cli/backup_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/cli/testing/expected_output.h"
#include "classlib/i18n/testing/scripted_bundle.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/print_writer.h"
#include "classlib/io/writer.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/utf.h"

namespace {

// Registered while the globals are initialised, so the environment is set up before the first test
// runs; GoogleTest takes ownership of the object.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::i18n::testing::MapBundle;
using vq::i18n::testing::Texts;

using vlbackup::testing::kBanner;

constexpr char16_t kLogs[] = u"C:\\SW\\LOGS";
const vlbackup::testing::ExpectedTexts& english = vlbackup::testing::englishTexts();
const std::string kUnavailable =
    "Unable to load messages from the resource bundle. Verify that vlbackuprb.dll is installed and registered.\n";

// The English set as the bundle library serves it.
Texts englishSet() {
  return {
      {u"STR_APPNAME", u"Velqor Stashwell Utility Version {0}"},
      {u"STR_USAGE", vqwin::to_utf16(english.usage)},
      {u"STR_INVALIDOPTION", u"Error: invalid option \"{0}\""},
      {u"STR_BU_ON", u"Stashwell is now ON."},
      {u"STR_BU_ON_WITHERROR", u"Stashwell is now ON, but errors occurred. Check the log file in {0} for details."},
      {u"STR_BU_INSTALL_ERROR", vqwin::to_utf16(english.installError)},
      {u"STR_BU_OFF", u"Stashwell is now OFF."},
      {u"STR_BU_BUSY", u"Stashwell is busy. Please try the command again later."},
      {u"STR_BU_ERROR", u"Stashwell encountered an error. Check the log file in {0} for details."},
      {u"STR_LOGPATH_PLACEHOLDER", u"{logs directory}"},
      {u"STR_MAIN_EXCEPTION",
       u"The command did not complete successfully. Error code 0x{1} ({2}) is returned. Check the log file in {0} "
       u"for details."},
      {u"STR_MAIN_UNKNOWN_EXCEPTION",
       u"Stashwell encountered an unexpected error. Check the log file in {0} for details, and contact Velqor "
       u"support for help."},
  };
}

// The English set minus the rows with these keys, the rest in their order. Looking up a removed
// key then fails, which lets a test take away one text at a time.
Texts englishWithout(std::initializer_list<std::u16string> keys) {
  Texts texts;
  for (const auto& row : englishSet()) {
    if (std::find(keys.begin(), keys.end(), row.first) == keys.end()) texts.push_back(row);
  }
  return texts;
}

// A writer that keeps what it is given and fails on request: every write and flush,
// or the one write of exactly `failOn`.
class ScriptedWriter : public vq::io::Writer {
 public:
  using Writer::write;
  // Throws before appending, so a failed piece leaves no trace in written. failOn has to equal the
  // whole piece handed over: a longer line that merely contains it does not match.
  void write(const char16_t* text, int32_t count) override {
    const std::u16string piece(text, static_cast<size_t>(count));
    if (failAll || (!failOn.empty() && piece == failOn)) throw vq::io::IoException(vq::String(u"stream write error"));
    written += piece;
  }
  void flush() override {
    if (failAll) throw vq::io::IoException(vq::String(u"stream flush error"));
    ++flushes;
  }

  std::u16string written;
  bool failAll = false;
  std::u16string failOn;
  int flushes = 0;
};

// The API's stand-ins: what each entry answers or throws, and the calls in order.
enum class Raise { kNothing, kClassLibrary, kOther };

// The defaults describe an API that works: turning on answers on, turning off answers off, and the
// state is off. Assigning a new FakeApi puts all of it back and empties the call list.
struct FakeApi {
  VlBackupStatus onAnswer = BACKUP_ON;
  VlBackupStatus offAnswer = BACKUP_OFF;
  VlBackupStatus statusAnswer = BACKUP_OFF;
  Raise raise = Raise::kNothing;
  const char16_t* logDir = kLogs;
  std::vector<std::string> calls;
};
FakeApi g_api;

// Notes the call before it may throw, so a raising entry still shows up in calls.
VlBackupStatus answer(const char* entry, VlBackupStatus result) {
  g_api.calls.push_back(entry);
  if (g_api.raise == Raise::kClassLibrary) throw vq::ResultException(HRESULT(0x80070005), vq::String(u"boom"));
  if (g_api.raise == Raise::kOther) throw std::runtime_error("boom");
  return result;
}

// Lambdas without captures convert to the struct's function pointers, which is why their state
// sits in the global g_api. The last one neither records its call nor raises, so error lines can
// still name the directory while the commands throw.
const BackupApiEntries kFakeEntries{
    [] { return answer("on", g_api.onAnswer); },
    [] { return answer("off", g_api.offAnswer); },
    [] { return answer("status", g_api.statusAnswer); },
    [] { return g_api.logDir; },
};

// What the makers of the start hand out, or whether they fail.
vq::io::PrintWriter* g_madeWriter = nullptr;
vq::i18n::StringBundle* g_madeMessages = nullptr;
bool g_messagesAsked = false;

// Null stands for a maker that fails; a test that wants success sets the pointer to the fixture's
// object, which the fixture goes on holding.
vq::Reference<vq::io::PrintWriter> madeWriter() {
  if (!g_madeWriter) throw vq::io::IoException(vq::String(u"no stdout"));
  return g_madeWriter;
}

vq::Reference<vq::i18n::StringBundle> madeMessages() {
  // Set before the throw, so a failing maker also counts as asked.
  g_messagesAsked = true;
  if (!g_madeMessages) throw vq::Exception(vq::String(u"Resource not found"));
  return g_madeMessages;
}

class BackupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // A fresh start for each case of a table: the stand-ins, the English set and an
  // empty output.
  void reset() {
    // The writer itself is kept, so its failure switches and flush count carry over within a test.
    writer_->written.clear();
    g_api = FakeApi();
    g_madeWriter = nullptr;
    g_madeMessages = nullptr;
    g_messagesAsked = false;
    useTexts(englishSet());
  }

  void useTexts(const Texts& texts) { messages_ = new MapBundle(texts); }

  // The program with the fixture's writer and message set: its exit code.
  int run(std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv{"vlbackup64"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runBackupProgram(static_cast<int>(argv.size()), argv.data(), printer_.get(), messages_.get(), kFakeEntries);
  }

  // The whole program from its start, with the makers given: exit code and stdout.
  int start(std::initializer_list<const char*> arguments, std::string* out) {
    std::vector<const char*> argv{"vlbackup64"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::testing::internal::CaptureStdout();
    const int code =
        startBackupProgram(static_cast<int>(argv.size()), argv.data(), {kFakeEntries, &madeWriter, &madeMessages});
    std::fflush(stdout);
    *out = ::testing::internal::GetCapturedStdout();
    return code;
  }

  // What the program wrote, in UTF-8.
  std::string output() const { return vqwin::to_utf8_replacing(writer_->written); }

  // Declared before printer_, whose initialiser uses it; members are initialised in this order.
  vq::Reference<ScriptedWriter> writer_{new ScriptedWriter};
  vq::Reference<vq::io::PrintWriter> printer_{new vq::io::PrintWriter(writer_.get(), true)};
  vq::Reference<vq::i18n::StringBundle> messages_;
};

TEST_F(BackupProgramTest, EachResultPrintsItsLineAndExitCode) {
  struct Case {
    int32_t result;
    int exitCode;
  };
  // 6 for turning on and off, -1 and 7 are answers the library never gives.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 1}, {7, 1}, {-1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    for (const std::string command : {"-on", "-off", "-status"}) {
      SCOPED_TRACE(command);
      reset();
      const auto result = static_cast<VlBackupStatus>(c.result);
      // All three entries give the same answer, so "-off" with 1 meets it twice, as the state and
      // as the result, and its line is expected twice.
      g_api.onAnswer = g_api.offAnswer = g_api.statusAnswer = result;
      // Turning off asks the state first; only its answer 1 adds a line.
      const bool offAfterOnWithErrors = command == "-off" && c.result == 1;
      EXPECT_EQ(run({command.c_str()}), c.exitCode);
      EXPECT_EQ(output(), kBanner + (offAfterOnWithErrors ? english.result(1) : "") + english.result(c.result));
      EXPECT_GE(writer_->flushes, 1);
    }
  }
}

TEST_F(BackupProgramTest, TurningOffWhileOnWithErrorsPrintsThatStateFirst) {
  g_api.statusAnswer = BACKUP_ON_WITH_ERRORS;
  EXPECT_EQ(run({"-off"}), 0);
  EXPECT_EQ(output(), kBanner + english.result(1) + english.result(2));
  EXPECT_EQ(g_api.calls, (std::vector<std::string>{"status", "off"}));
}

// One guard around the whole run would skip the command and exit 0: a failure
// reported as success. The missing text costs its own line only.
TEST_F(BackupProgramTest, AMissingTextBeforeTurningOffStillTurnsOff) {
  useTexts(englishWithout({u"STR_BU_ON_WITHERROR"}));
  g_api.statusAnswer = BACKUP_ON_WITH_ERRORS;
  g_api.offAnswer = BACKUP_ERROR;
  EXPECT_EQ(run({"-off"}), 1);
  EXPECT_EQ(output(), kBanner + kUnavailable + english.result(3));
  EXPECT_EQ(g_api.calls, (std::vector<std::string>{"status", "off"}));
}

TEST_F(BackupProgramTest, AMissingTextReplacesOnlyItsOwnLine) {
  struct Case {
    const char16_t* missing;
    VlBackupStatus result;
    std::string lines;
    int exitCode;
  };
  // The exit codes are those of the result, as a lost text does not alter them. The install error
  // row expects a further line feed after the fixed line.
  const Case cases[] = {
      {u"STR_BU_ON", BACKUP_ON, kUnavailable, 0},
      {u"STR_BU_ON_WITHERROR", BACKUP_ON_WITH_ERRORS, kUnavailable, 0},
      {u"STR_BU_OFF", BACKUP_OFF, kUnavailable, 0},
      {u"STR_BU_BUSY", BACKUP_BUSY, kUnavailable, 0},
      {u"STR_BU_INSTALL_ERROR", BACKUP_INSTALL_ERROR, kUnavailable + "\n", 1},
      {u"STR_BU_ERROR", BACKUP_ERROR, kUnavailable, 1},
      // Without a directory and without the text that stands for it.
      {u"STR_LOGPATH_PLACEHOLDER", BACKUP_ERROR, kUnavailable, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vqwin::to_utf8_replacing(c.missing));
    reset();
    useTexts(englishWithout({c.missing}));
    g_api.statusAnswer = c.result;
    // With no directory, the last row loses the directory and its placeholder together, so the
    // whole error line falls back although STR_BU_ERROR is present.
    g_api.logDir = nullptr;
    EXPECT_EQ(run({"-status"}), c.exitCode);
    EXPECT_EQ(output(), kBanner + c.lines);
  }
}

TEST_F(BackupProgramTest, WithoutALogDirectoryItsPlaceholderStandsInTheLine) {
  g_api.logDir = nullptr;
  for (VlBackupStatus result : {BACKUP_ON_WITH_ERRORS, BACKUP_ERROR}) {
    // Only the output is cleared between the two results; logDir has to stay null, which a reset
    // would undo.
    writer_->written.clear();
    g_api.statusAnswer = result;
    run({"-status"});
    EXPECT_EQ(output(), kBanner + english.result(result, "{logs directory}"));
  }
}

TEST_F(BackupProgramTest, AMissingBannerTextStopsTheBannerAfterItsFirstLineFeed) {
  useTexts(englishWithout({u"STR_APPNAME"}));
  // The first println is out before the name is looked up; the exception then skips the name and
  // the second empty line, and the command still runs and gives 0.
  EXPECT_EQ(run({"-status"}), 0);
  EXPECT_EQ(output(), "\n" + english.result(2));
}

TEST_F(BackupProgramTest, AMissingUsageTextIsReportedInItsPlace) {
  const std::string noUsage = "Internal Error: Could not load usage description from resource bundle.\n";
  useTexts(englishWithout({u"STR_USAGE"}));
  // Help stays a success and a line without options stays an error: the same output comes with 0
  // here and with 1 below.
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(output(), kBanner + noUsage);
  writer_->written.clear();
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(output(), kBanner + noUsage);
}

TEST_F(BackupProgramTest, AMissingInvalidOptionTextIsReportedPerElement) {
  useTexts(englishWithout({u"STR_INVALIDOPTION"}));
  // "-on" is known and prints nothing; "-x" and "word" give one fixed line each, and the usage
  // follows. The API is left alone although "-on" was among the arguments.
  EXPECT_EQ(run({"-on", "-x", "word"}), 1);
  EXPECT_EQ(output(), kBanner + kUnavailable + kUnavailable + english.usage);
  EXPECT_TRUE(g_api.calls.empty());
}

TEST_F(BackupProgramTest, AClassLibraryExceptionIsReportedWithItsCodeAndMessage) {
  // The entry throws with 0x80070005 and "boom"; both must come back in the line, the code as {1}
  // and the text as {2}.
  g_api.raise = Raise::kClassLibrary;
  EXPECT_EQ(run({"-on"}), 1);
  EXPECT_EQ(output(), kBanner + std::string("The command did not complete successfully. Error code 0x80070005 "
                                            "(boom) is returned. Check the log file in C:\\SW\\LOGS for details.\n"));
}

TEST_F(BackupProgramTest, AnyOtherExceptionIsReportedAsUnexpected) {
  // A std::runtime_error is not a vq::Exception, so it lands in the catch-all handler, and neither
  // its text nor a code is shown.
  g_api.raise = Raise::kOther;
  EXPECT_EQ(run({"-status"}), 1);
  EXPECT_EQ(output(), kBanner + std::string("Stashwell encountered an unexpected error. Check the log file in "
                                            "C:\\SW\\LOGS for details, and contact Velqor support for help.\n"));
}

TEST_F(BackupProgramTest, AnExceptionWhoseTextIsMissingGivesTheFixedLine) {
  for (Raise raise : {Raise::kClassLibrary, Raise::kOther}) {
    reset();
    useTexts(englishWithout({u"STR_MAIN_EXCEPTION", u"STR_MAIN_UNKNOWN_EXCEPTION"}));
    g_api.raise = raise;
    // "-off" asks the state first, and that call already throws. Both handlers build their line
    // with the same fallback, so the two kinds of exception end alike.
    EXPECT_EQ(run({"-off"}), 1);
    EXPECT_EQ(output(), kBanner + kUnavailable);
  }
}

// A failed write is no missing text: it goes to the program's exception handling.
TEST_F(BackupProgramTest, AWriteThatFailsOnceIsReportedAsAnException) {
  // Matches the status line but no piece of the report, so the first write throws and the second
  // gets through. Nothing of the failed line stays in the output, not even its line feed.
  writer_->failOn = u"Stashwell is now OFF.";
  EXPECT_EQ(run({"-status"}), 1);
  EXPECT_EQ(output(), kBanner + std::string("The command did not complete successfully. Error code 0x80004005 "
                                            "(stream write error) is returned. Check the log file in C:\\SW\\LOGS "
                                            "for details.\n"));
}

TEST_F(BackupProgramTest, AWriterThatFailsEverywhereEndsWithExitCode1) {
  writer_->failAll = true;
  // The banner swallows its failure, so the throw that counts comes later: from the usage, an
  // invalid-option line or a result line. The report then fails as well and is dropped, which
  // leaves 1 even for "-h", otherwise 0.
  const std::vector<std::vector<const char*>> lines = {{"-status"}, {"-on"}, {"-h"}, {}, {"-x"}, {"-on", "-off"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.empty() ? "no argument" : line[0]);
    std::vector<const char*> argv{"vlbackup64"};
    argv.insert(argv.end(), line.begin(), line.end());
    EXPECT_EQ(
        runBackupProgram(static_cast<int>(argv.size()), argv.data(), printer_.get(), messages_.get(), kFakeEntries), 1);
  }
  EXPECT_TRUE(output().empty());
}

TEST_F(BackupProgramTest, AMessageSetThatCannotBeMadeStopsTheStart) {
  // The writer exists here, yet the failure goes out through printf: it shows up in the captured
  // stdout and not in the fixture's writer.
  g_madeWriter = printer_.get();
  std::string out;
  EXPECT_EQ(start({"-status"}, &out), 1);
  EXPECT_EQ(out,
            "Basic initialization failed; will not proceed (unable to initialize resource bundle. try registering the "
            "resource bundle vlbackuprb.dll.)\n");
  EXPECT_TRUE(output().empty());
  EXPECT_TRUE(g_api.calls.empty());
}

TEST_F(BackupProgramTest, AWriterThatCannotBeMadeStopsTheStart) {
  // The message set could be made, so the flag staying false shows that the start stopped at the
  // writer.
  g_madeMessages = messages_.get();
  std::string out;
  EXPECT_EQ(start({"-status"}, &out), 1);
  EXPECT_EQ(out, "Basic initialization failed; will not proceed (unable to create output stream.)\n");
  EXPECT_FALSE(g_messagesAsked);
  EXPECT_TRUE(g_api.calls.empty());
}

TEST_F(BackupProgramTest, TheStartRunsTheProgramWithWhatItMade) {
  g_madeWriter = printer_.get();
  g_madeMessages = messages_.get();
  g_api.statusAnswer = BACKUP_BUSY;
  std::string out;
  EXPECT_EQ(start({"/STATUS"}, &out), 0);
  // The writer made is the fixture's, so the messages go there and stdout stays empty.
  EXPECT_EQ(out, "");
  EXPECT_EQ(output(), kBanner + english.result(4));
  EXPECT_EQ(g_api.calls, (std::vector<std::string>{"status"}));
}

}  // namespace
