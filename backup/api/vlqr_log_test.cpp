// The product log through its three calls, on a fresh stand-in root per test: the
// header of an empty file, the entry lines, open failures and handle ownership, and
// whole lines when several threads and several processes write one file, also after
// a writer died holding the file's semaphore.
#include "backup/api/vlqr_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Registering at namespace scope runs before main starts the tests, so the class library is up
// before the first VlqrLogOpen, which requires it. The test framework owns the environment object
// and deletes it; the pointer exists only to give the call a place to run.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Must stay equal to the key that VlqrLogWriter::getLogDirectory reads. That constant is local to
// its own source file, so a change there has to be repeated here.
constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Velqor Software\\Event Log\\Version 11\\Settings";

// The dashes and their blanks repeat the column starts of an entry line: 27+1 gives 28, 15+1 more
// gives 44, then 53, 69, 85 and 91. The tests use the size in bytes, byte-order mark included, to
// skip to the body.
const std::string kHeader =
    "\xEF\xBB\xBF"
    "Date & Time                 Component       Process  Process Name    Computer Name   Type  Message\r\n" +
    std::string(27, '-') + " " + std::string(15, '-') + " " + std::string(8, '-') + " " + std::string(15, '-') + " " +
    std::string(15, '-') + " " + std::string(5, '-') + " " + std::string(73, '-') + "\r\n";

// The lines of a log's body (after the header), each without its CR LF; a last piece
// without CR LF is kept as it is, so a torn line shows.
std::vector<std::string> linesOf(const std::string& body) {
  // An empty body gives no lines, and a body that ends in CR LF gives no empty last one. "a\r\nb"
  // gives "a" and "b<no line end>"; the added words make a torn last line fail a comparison or the
  // line count.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(body.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A whole entry line: time stamp, component, process id, program, host, type, text.
const std::regex kEntryLine(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d {11}.{16}\d+ +.{16}.{16}[IWE ] {5}.*)");

class VlqrLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "C" time locale gives the time stamp its known shape.
    setenv("LC_ALL", "C", 1);
    // The temporary root is a member and so exists before SetUp runs; the setting therefore lands
    // in this test's own registry.
    setDirectory(u"C:\\Event");
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  // The registry takes the size in bytes with the terminator: "C:\\Event" has 8 characters, so (8
  // + 1) * 2 = 18. A failed ASSERT leaves only this helper, and the calling test goes on.
  static void setDirectory(const std::u16string& directory) {
    ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, u"EventLogDirectory", VQ_REG_TEXT,
                                 directory.c_str(), static_cast<uint32_t>((directory.size() + 1) * 2)),
              0);
  }
  // Holds only while the directory is the C:\Event that SetUp chose. Tests that move the log build
  // their own host path.
  std::string logPath(const std::string& name = "vlqr.log") const { return root_.drive_c() + "/Event/" + name; }
  // Usually called while a handle is still open, so the tests count on open and write having put
  // their bytes in the file before they return.
  std::string content(const std::string& name = "vlqr.log") const { return vqwin::testing::read_file(logPath(name)); }

  // Outlives the locals of a test body, so an OpenLog closes its file before the root goes away.
  vqwin::testing::TempRoot root_;
};

// A handle closed when the test ends however it ends.
struct OpenLog {
  // Also runs after a failed open; closing a null handle answers 0 and does nothing.
  ~OpenLog() { VlqrLogClose(&handle); }
  // Has to start as null, because VlqrLogOpen leaves a handle that is already set alone and opens
  // nothing.
  VlqrLogHandle* handle = nullptr;
};

// ---- header ---------------------------------------------------------------------------

struct HeaderCase {
  const char* title;
  // Separates a missing file from an empty one, as both have an empty `before`. When this is false
  // `before` is not written to disk, so it must stay empty for the expected content to match.
  bool exists;
  std::string before;
  bool header;
};

class VlqrLogHeaderTest : public VlqrLogTest, public ::testing::WithParamInterface<HeaderCase> {};

// The expected file is `before`, then the header if one is due, then one entry. For "one byte"
// that is "x" followed directly by the entry: a single byte is enough to suppress the header, and
// what was there stays in front.
TEST_P(VlqrLogHeaderTest, OnlyAnEmptyFileGetsTheHeader) {
  const HeaderCase& c = GetParam();
  if (c.exists) {
    // Normally the open creates this folder, but here the file has to be in it before the open.
    std::filesystem::create_directories(root_.drive_c() + "/Event");
    vqwin::testing::write_file(logPath(), c.before);
  }
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TEST", nullptr), 0) << c.title;
  ASSERT_NE(log.handle, nullptr);
  // Read before any write, which shows that the open itself puts the header in the file.
  EXPECT_EQ(content(), c.before + (c.header ? kHeader : "")) << c.title;
  ASSERT_EQ(VlqrLogWrite(log.handle, 1, "first"), 0);
  std::string after = content();
  ASSERT_EQ(after.substr(0, c.before.size() + (c.header ? kHeader.size() : 0)), c.before + (c.header ? kHeader : ""));
  // Skips the earlier content and the header if there is one, leaving just what VlqrLogWrite
  // appended.
  std::vector<std::string> lines = linesOf(after.substr(c.before.size() + (c.header ? kHeader.size() : 0)));
  ASSERT_EQ(lines.size(), 1u) << c.title;
  EXPECT_TRUE(std::regex_match(lines[0], kEntryLine)) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Files, VlqrLogHeaderTest,
                         ::testing::Values(HeaderCase{"missing file", false, "", true},
                                           HeaderCase{"empty file", true, "", true},
                                           HeaderCase{"one byte", true, "x", false},
                                           HeaderCase{"earlier lines", true, "old line\r\n", false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "missing
                           // file" becomes "missing_file".
                           std::string label = info.param.title;
                           for (char& c : label) c = c == ' ' ? '_' : c;
                           return label;
                         });

// The second open finds the first one's header in the file, so the file is no longer empty. A
// repeated header would show as two extra lines in the body. The two handles also keep their own
// component names.
TEST_F(VlqrLogTest, ASecondOpenOfTheSameFileAddsNoSecondHeader) {
  OpenLog first, second;
  ASSERT_EQ(VlqrLogOpen(&first.handle, nullptr, u"ONE", nullptr), 0);
  ASSERT_EQ(VlqrLogOpen(&second.handle, nullptr, u"TWO", nullptr), 0);
  ASSERT_EQ(VlqrLogWrite(first.handle, 1, "a"), 0);
  ASSERT_EQ(VlqrLogWrite(second.handle, 2, "b"), 0);
  std::string all = content();
  ASSERT_EQ(all.substr(0, kHeader.size()), kHeader);
  std::vector<std::string> lines = linesOf(all.substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(28, 16), "ONE             ");
  EXPECT_EQ(lines[1].substr(28, 16), "TWO             ");
}

// ---- entries --------------------------------------------------------------------------

TEST_F(VlqrLogTest, EntriesHaveTheColumnsOfTheLog) {
  // Level 3 shows that levels are compared as whole values and not tested as bits: 1 and 2
  // together give a blank type, neither "I" nor "W".
  const struct {
    int32_t level;
    const char* type;
  } levels[] = {{1, "I     "}, {2, "W     "}, {4, "E     "}, {3, "      "}};
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"VCIF", nullptr), 0);
  for (const auto& level : levels) {
    ASSERT_EQ(VlqrLogWrite(log.handle, level.level, ("level " + std::to_string(level.level)).c_str()), 0);
  }
  std::vector<std::string> lines = linesOf(content().substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 4u);
  const std::string pid = std::to_string(getpid());
  std::string program = vqwin::testing::program_path();
  // Cut to the 16 characters of its column, which also keeps the padding count below from going
  // under zero.
  program = program.substr(program.rfind('/') + 1).substr(0, 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The offsets are byte positions here, while the writer counts characters. Both agree as long
    // as the columns before the text hold only ASCII.
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    ASSERT_TRUE(std::regex_match(line, kEntryLine));
    EXPECT_TRUE(std::regex_match(line.substr(0, 28), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d {11})")));
    EXPECT_EQ(line.substr(28, 16), "VCIF            ") << "padded to 10 in the logger, to 16 in the line";
    // Nine is the distance from column 44 to 53; the padding count needs an identifier of at most
    // nine digits.
    EXPECT_EQ(line.substr(44, 9), pid + std::string(9 - pid.size(), ' '));
    EXPECT_EQ(line.substr(53, 16), program + std::string(16 - program.size(), ' '));
    EXPECT_EQ(line.substr(85, 6), levels[i].type);
    EXPECT_EQ(line.substr(91), "level " + std::to_string(levels[i].level));
  }
}

// The name has 20 characters and its column 16, so "QRST" is dropped. No blank is left between the
// columns: the process identifier follows the "P" at once.
TEST_F(VlqrLogTest, ALongComponentNameIsCutInTheLineOnly) {
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"ABCDEFGHIJKLMNOPQRST", nullptr), 0);
  ASSERT_EQ(VlqrLogWrite(log.handle, 1, "x"), 0);
  std::vector<std::string> lines = linesOf(content().substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(28, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(lines[0].substr(44, std::to_string(getpid()).size()), std::to_string(getpid()));
}

TEST_F(VlqrLogTest, WithoutAComponentNameTheLineSaysUnknown) {
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(VlqrLogWrite(log.handle, 4, "x"), 0);
  // at(0) throws when there is no line, so a missing entry fails the test instead of reading past
  // the vector.
  EXPECT_EQ(linesOf(content().substr(kHeader.size())).at(0).substr(28, 16), "UNKNOWN         ");
}

TEST_F(VlqrLogTest, TextIsWrittenAsUtf8AndAGivenFileNameIsUsed) {
  // Ten characters in 15 bytes: the u with two dots takes two and the last two characters three
  // each. The text passes through UTF-16 on its way to the file and must come back as the same
  // bytes.
  const std::string utf8 = "M\xC3\xBCnchen \xE6\x97\xA5\xE6\x9C\xAC";
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TEST", u"other.log"), 0);
  ASSERT_EQ(VlqrLogWrite(log.handle, 1, utf8.c_str()), 0);
  // A given name replaces the default one, so no "vlqr.log" may appear beside it.
  EXPECT_FALSE(std::filesystem::exists(logPath()));
  std::vector<std::string> lines = linesOf(content("other.log").substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(91), utf8);
}

// The path "C:\\", 11 folder characters and "\\vlqr.log" has 23 characters but 3 + 33 + 9 = 45
// bytes in UTF-8. A buffer sized as the character count plus 10 would hold 33, so the 8-bit length
// must be worked out from the converted text.
TEST_F(VlqrLogTest, ALogInAFolderOfNonAsciiCharactersOpensAndWrites) {
  // Three bytes per character in 8-bit form: more than the path's length plus 10.
  setDirectory(u"C:\\\u65E5\u672C\u8A9E\u306E\u30ED\u30B0\u306E\u30D5\u30A9\u30EB\u30C0");
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TEST", nullptr), 0);
  ASSERT_EQ(VlqrLogWrite(log.handle, 1, "x"), 0);
  // The same 11 characters as UTF-8 bytes, which is how the folder is named on the host.
  std::string folder = root_.drive_c() +
                       "/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\xAD\xE3\x82\xB0"
                       "\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80";
  EXPECT_EQ(linesOf(vqwin::testing::read_file(folder + "/vlqr.log").substr(kHeader.size())).size(), 1u);
}

// ---- handles and failures --------------------------------------------------------------

TEST_F(VlqrLogTest, AnOpenThatFailsLeavesNoHandle) {
  // A folder under the log's name makes opening the file fail, while the log directory itself is
  // usable.
  std::filesystem::create_directories(root_.drive_c() + "/Event/folder.log");
  const struct {
    const char* title;
    const char16_t* messageSet;
    const char16_t* fileName;
  } cases[] = {{"the file is a folder", nullptr, u"folder.log"}, {"no such message set", u"NoSuchMessageSet", nullptr}};
  for (const auto& c : cases) {
    // Made anew for each case, so that a handle left by one case cannot turn the next open into a
    // plain 0.
    VlqrLogHandle* handle = nullptr;
    EXPECT_EQ(VlqrLogOpen(&handle, c.messageSet, u"TEST", c.fileName), E_FAIL) << c.title;
    EXPECT_EQ(handle, nullptr) << c.title;
  }
  // With no pointer to fill, the open has nowhere to put a handle and must answer E_FAIL.
  EXPECT_EQ(VlqrLogOpen(nullptr, nullptr, u"TEST", nullptr), E_FAIL);
}

// The second open answers 0 although it opened nothing. Its component and file name are ignored,
// so 0 alone does not tell a caller that the log it named is the one in use.
TEST_F(VlqrLogTest, AnOpenHandleIsLeftAsItIs) {
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"ONE", nullptr), 0);
  VlqrLogHandle* first = log.handle;
  EXPECT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TWO", u"other.log"), 0);
  EXPECT_EQ(log.handle, first);
  EXPECT_FALSE(std::filesystem::exists(logPath("other.log")));
}

TEST_F(VlqrLogTest, CloseClearsThePointerAndLaterCallsAreHarmless) {
  VlqrLogHandle* handle = nullptr;
  ASSERT_EQ(VlqrLogOpen(&handle, nullptr, u"TEST", nullptr), 0);
  EXPECT_EQ(VlqrLogClose(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  // Closing again through the cleared pointer, or with no pointer, answers 0, whereas a write
  // without a handle answers E_FAIL.
  EXPECT_EQ(VlqrLogClose(&handle), 0);
  EXPECT_EQ(VlqrLogClose(nullptr), 0);
  EXPECT_EQ(VlqrLogWrite(nullptr, 1, "x"), E_FAIL);
}

TEST_F(VlqrLogTest, WithoutAnyDirectorySetTheLogGoesToTheWindowsDirectory) {
  // SetUp stored a directory, so it has to go first. The fresh root has no product directories
  // either, which leaves the Windows directory as the next choice.
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, u"EventLogDirectory"), 0);
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TEST", nullptr), 0);
  ASSERT_EQ(VlqrLogWrite(log.handle, 1, "x"), 0);
  EXPECT_EQ(linesOf(vqwin::testing::read_file(root_.drive_c() + "/Windows/vlqr.log").substr(kHeader.size())).size(),
            1u);
  char16_t stored[64];
  // The size goes in as bytes, here 128 for 64 characters.
  uint32_t size = sizeof stored;
  uint32_t type = 0;
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, u"EventLogDirectory", &type, stored, &size), 0);
  EXPECT_EQ(std::u16string(stored), u"C:\\Windows");
}

// ---- several writers --------------------------------------------------------------------

// Every body line is a whole entry; answers the texts per writer tag in file order.
std::map<std::string, std::vector<int>> sequencesOf(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<int>> seen;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kEntryLine)) << line;
    // Keeps substr from throwing on a line shorter than the fixed columns. The line is then
    // missing from the sequences, which makes the later count fail as well.
    if (line.size() <= 91) continue;
    std::string text = line.substr(91);
    size_t blank = text.find(' ');
    // The text must be a tag, a blank and a number. "t0 17 xxx" is filed under "t0" as 17, because
    // stoi stops at the second blank.
    seen[text.substr(0, blank)].push_back(std::stoi(text.substr(blank + 1)));
  }
  return seen;
}

// Each writer's numbers must be 0, 1, 2 and so on up to count - 1 in file order, which finds lost,
// doubled and reordered lines alike. How the writers' lines mix with one another is left open.
void expectWholeSequences(const std::map<std::string, std::vector<int>>& seen, size_t writers, int count) {
  ASSERT_EQ(seen.size(), writers);
  for (const auto& [tag, numbers] : seen) {
    ASSERT_EQ(numbers.size(), static_cast<size_t>(count)) << tag;
    for (int i = 0; i < count; ++i) ASSERT_EQ(numbers[i], i) << tag;
  }
}

TEST_F(VlqrLogTest, ThreadsWithTheirOwnHandlesWriteWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread sets only its own element, so no lock is
  // needed. The results are read after the joins.
  std::vector<VQRESULT> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; `failures` can be a reference because
    // the threads are joined before it ends.
    threads.emplace_back([t, &failures] {
      VlqrLogHandle* handle = nullptr;
      // The threads may open the empty file at the same moment, so this also tries the header
      // check under contention.
      if (VlqrLogOpen(&handle, nullptr, u"THREAD", nullptr) != 0) {
        failures[t] = E_FAIL;
        return;
      }
      for (int i = 0; i < kLines; ++i) {
        // Longer than the writer's buffer, so each line takes more than one write.
        std::string text = "t" + std::to_string(t) + " " + std::to_string(i) + " " + std::string(3000, 'x');
        if (VlqrLogWrite(handle, 1, text.c_str()) != 0) failures[t] = E_FAIL;
      }
      VlqrLogClose(&handle);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (VQRESULT failure : failures) EXPECT_EQ(failure, 0);
  std::string all = content();
  ASSERT_EQ(all.substr(0, kHeader.size()), kHeader);
  std::vector<std::string> lines = linesOf(all.substr(kHeader.size()));
  // 4 * 200 = 800 lines; a second header would make it 802.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  expectWholeSequences(sequencesOf(lines), kThreads, kLines);
}

TEST_F(VlqrLogTest, TwoProcessesWritingTogetherGiveWholeLinesUnderOneHeader) {
  constexpr int kLines = 500;
  std::vector<std::unique_ptr<vqwin::testing::HostChild>> children;
  // Both children are started before either is waited for, so that their writes can overlap.
  for (const char* tag : {"A", "B"}) {
    children.push_back(std::make_unique<vqwin::testing::HostChild>(
        VLQR_LOG_WRITER_CHILD_PATH, std::vector<std::string>{"write", tag, std::to_string(kLines)}, "", ""));
    ASSERT_TRUE(children.back()->started()) << children.back()->spawn_error();
  }
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);
  std::string all = content();
  ASSERT_EQ(all.substr(0, kHeader.size()), kHeader);
  std::vector<std::string> lines = linesOf(all.substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::map<std::string, std::vector<int>> seen = sequencesOf(lines);
  expectWholeSequences(seen, 2, kLines);
  // Each child's line is longer than the writer's buffer: a line cut by another
  // process's write would not end in its whole padding.
  const std::string padding = " " + std::string(3000, 'x');
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(28, 16), "CHILD           ");
    // Guards the subtraction below, which would wrap around for a shorter line.
    ASSERT_GT(line.size(), padding.size());
    EXPECT_EQ(line.substr(line.size() - padding.size()), padding);
  }
}

// The log is opened before the holder starts, so the header is already written and the later write
// is the one step that needs the semaphore the dead process held.
TEST_F(VlqrLogTest, AWriterThatDiedHoldingTheSemaphoreBlocksNoOtherWriter) {
  OpenLog log;
  ASSERT_EQ(VlqrLogOpen(&log.handle, nullptr, u"TEST", nullptr), 0);
  // A host file by which the child tells that it holds the semaphore. Killing the child before
  // that would test nothing.
  const std::string marker = root_.path() + "/holding";
  // The semaphore is named by the log's path in 8-bit form.
  vqwin::testing::HostChild holder(VLQR_LOG_WRITER_CHILD_PATH,
                                   std::vector<std::string>{"hold", "C:\\Event\\vlqr.log", marker}, "", "");
  ASSERT_TRUE(holder.started());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the holder never took the unit";
  // SIGKILL cannot be caught, so the holder gets no chance to release the semaphore itself.
  ASSERT_EQ(kill(holder.pid(), SIGKILL), 0);
  // Waiting makes sure the holder is gone before the write below.
  EXPECT_EQ(holder.wait(), -1) << "killed, not exited";
  // If the dead holder's unit were not given back, this call would block and the test would hang
  // here instead of failing.
  EXPECT_EQ(VlqrLogWrite(log.handle, 1, "after the holder died"), 0);
  std::vector<std::string> lines = linesOf(content().substr(kHeader.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(91), "after the holder died");
}

}  // namespace
