// The trace through the registry of a fresh root: which switches open a channel, where
// its lines go and how they look, shared and truncated files, the debugger's pieces and
// the end of the channel table. Lines are matched by pattern.
#include "recmgr/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/recmgr_sem.h"
#include "recmgr/testing/registry_values.h"

namespace {

using recmgr::testing::kOdbcSection;
using recmgr::testing::kTraceSection;
using recmgr::testing::setRegistryText;

// A last line without a line feed counts too, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The channel table belongs to the process, not to a test, so it is forgotten both before and
// after each test; otherwise slots and open files would carry over into the next.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecmgrTraceForgetForTesting();
    debugLog_ = root_.path() + "/debug.log";
    // Sends the text of OutputDebugStringA to a file in the root, where debugText() reads it.
    setenv("KORDB_DEBUG_LOG", debugLog_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORDB_DEBUG_LOG");
    RecmgrTraceSetDebugWriterForTesting(nullptr);
    RecmgrTraceForgetForTesting();
  }
  RecmgrTraceChannel open() { return RecmgrTraceOpen(kRecmgrTraceLocation, kRecmgrTraceSection, kRecmgrTraceLevelValue); }
  // A log that was never made reads as empty, so tests can compare with "" when nothing was
  // traced.
  std::string debugText() { return vqwin::testing::host_exists(debugLog_) ? vqwin::testing::read_file(debugLog_) : ""; }
  // One enter and leave of a new lock.
  void lockOnce() {
    // Creating a lock also opens a channel from the registry, so a test must set its switches
    // before calling this.
    RecmgrSem* lock = RecmgrSemCreate(nullptr);
    ASSERT_NE(lock, nullptr);
    RecmgrSemEnter(lock);
    RecmgrSemLeave(lock);
    RecmgrSemRelease(&lock);
    EXPECT_EQ(lock, nullptr);
  }
  vqwin::testing::TempRoot root_;
  std::string debugLog_;
};

// Thread, address and owner differ from run to run, so the patterns fix their form alone.
// MatchesRegex must match the whole line.
const char* const kEnterLine = R"(>SemEnter thread=[0-9a-f]+ cs=[0-9a-f]+ lok=[0-9]+ ownr=[0-9a-f]+)";
const char* const kReturnLine = R"(<SemEnter returned 1\.)";
// lok=1 shows that the leave line is written with the count of the single enter still in place.
const char* const kLeaveLine = R"(>SemLeave thread=[0-9a-f]+ cs=[0-9a-f]+ lok=1 ownr=[0-9a-f]+)";

// The output is set but the level is not, which shows that an output alone opens nothing.
TEST_F(TraceTest, WithoutALevelNoChannelOpensAndLocksWriteNothing) {
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  EXPECT_EQ(open(), kRecmgrNoChannel);
  lockOnce();
  EXPECT_EQ(RecmgrTraceCurrent(), kRecmgrNoChannel);
  EXPECT_EQ(debugText(), "");
}

TEST_F(TraceTest, ALockWritesItsEnterReturnAndLeaveLinesToTheDebugger) {
  setRegistryText(kOdbcSection, "OdbcTrace", "1");
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  lockOnce();
  std::vector<std::string> got = lines(debugText());
  ASSERT_EQ(got.size(), 3u) << debugText();
  EXPECT_THAT(got[0], ::testing::MatchesRegex(kEnterLine)) << got[0];
  EXPECT_THAT(got[1], ::testing::MatchesRegex(kReturnLine)) << got[1];
  EXPECT_THAT(got[2], ::testing::MatchesRegex(kLeaveLine)) << got[2];
}

// "0x10" and "010" are 16 and 8 in C notation, while "abc" has no digits and counts as 0. The
// "Trace" cases leave the section "Odbc" empty, so the level comes from the fallback.
TEST_F(TraceTest, LevelsAreReadInCNotationWithDefaultsFromTheTraceSection) {
  struct Case {
    const char* section;  // where the level is
    const char* level;
    bool opens;
  };
  const Case cases[] = {{"Odbc", "1", true},  {"Odbc", "0x10", true}, {"Odbc", "010", true}, {"Odbc", "0", false},
                        {"Odbc", "abc", false}, {"Trace", "2", true}, {"Trace", "0", false}};
  for (const Case& c : cases) {
    RecmgrTraceForgetForTesting();
    // A fresh root for each case, so that no value of the case before is found.
    vqwin::testing::TempRoot root;
    setRegistryText(recmgr::testing::kOdbcKey + "\\" + c.section, "OdbcTrace", c.level);
    setRegistryText(kTraceSection, "TraceOutput", "debug");
    EXPECT_EQ(open() != kRecmgrNoChannel, c.opens) << c.section << " " << c.level;
  }
}

TEST_F(TraceTest, TwoChannelsNamingOneFileShareIt) {
  std::string file = root_.drive_c() + "/Trace.txt";
  setRegistryText(kOdbcSection, "OdbcTrace", "1");
  setRegistryText(kOdbcSection, "TraceOutput", "C:\\Trace.txt");
  // With "N" an open empties the file, so "one" survives only if the second channel reuses the
  // first one's output.
  setRegistryText(kOdbcSection, "TraceAppend", "N");
  RecmgrTraceChannel first = open();
  ASSERT_NE(first, kRecmgrNoChannel);
  RecmgrTracePrint(first, "one\n");
  // Differs from the first name in case alone, which must still find the same output.
  setRegistryText(kOdbcSection, "TraceOutput", "c:\\TRACE.TXT");
  RecmgrTraceChannel second = open();
  ASSERT_NE(second, kRecmgrNoChannel);
  EXPECT_NE(first, second);
  RecmgrTracePrint(second, "two\n");
  // A second open would have truncated "one".
  EXPECT_EQ(vqwin::testing::read_file(file), "one\ntwo\n");
}

// Each file starts with "old", so the result shows whether the open kept it. The switch is set in
// "Trace" and reaches the channel through the fallback; a null case doesn't set it at all.
TEST_F(TraceTest, AppendModeDecidesWhetherTheFileStarts) {
  struct Case {
    const char* append;  // null: missing
    std::string expected;
  };
  const Case cases[] = {{"N", "new\n"}, {"no", "new\n"}, {nullptr, "old\nnew\n"}, {"", "old\nnew\n"},
                        {"Yes", "old\nnew\n"}, {"1", "old\nnew\n"}, {"t", "old\nnew\n"}};
  for (const Case& c : cases) {
    RecmgrTraceForgetForTesting();
    vqwin::testing::TempRoot root;
    vqwin::testing::write_file(root.drive_c() + "/t.log", "old\n");
    setRegistryText(kOdbcSection, "OdbcTrace", "1");
    setRegistryText(kOdbcSection, "TraceOutput", "C:\\t.log");
    if (c.append) setRegistryText(kTraceSection, "TraceAppend", c.append);
    RecmgrTraceChannel channel = open();
    ASSERT_NE(channel, kRecmgrNoChannel);
    RecmgrTracePrint(channel, "new\n");
    EXPECT_EQ(vqwin::testing::read_file(root.drive_c() + "/t.log"), c.expected) << (c.append ? c.append : "missing");
  }
}

TEST_F(TraceTest, TimeStampsFollowEntryAndReturnLines) {
  setRegistryText(kOdbcSection, "OdbcTrace", "1");
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  // The time switch is read from "Trace" alone, so it would have no effect in the section "Odbc".
  setRegistryText(kTraceSection, "Time", "1");
  RecmgrTraceChannel channel = open();
  RecmgrTraceEnter(channel, "Call %d", 7);
  RecmgrTraceLeave(channel, "Call", -3);
  std::vector<std::string> got = lines(debugText());
  ASSERT_EQ(got.size(), 2u) << debugText();
  EXPECT_THAT(got[0], ::testing::MatchesRegex(R"(>Call 7: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9])")) << got[0];
  EXPECT_THAT(got[1], ::testing::MatchesRegex(R"(<Call returned -3: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9])")) << got[1];
}

// The debug writer is a plain function pointer and can't capture anything, so the test passes its
// vector through this global, set before the writer is installed.
std::vector<std::string>* capturedPieces = nullptr;
void capturePiece(const char* piece) { capturedPieces->push_back(piece); }

TEST_F(TraceTest, TheDebuggerTakesLongLinesInPiecesOf160) {
  setRegistryText(kOdbcSection, "OdbcTrace", "1");
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  RecmgrTraceChannel channel = open();
  std::vector<std::string> pieces;
  capturedPieces = &pieces;
  RecmgrTraceSetDebugWriterForTesting(capturePiece);
  std::string text(400, 'a');
  // A running alphabet makes a wrong cut visible: 160 is not a multiple of 26, so the three pieces
  // start with 'a', 'e' and 'i'.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  RecmgrTraceEnter(channel, "%s", text.c_str());
  // 400 characters make pieces of 160, 160 and 80, and the line feed is a piece of its own. The
  // marker comes on top of the first 160.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], ">" + text.substr(0, 160));
  EXPECT_EQ(pieces[1], text.substr(160, 160));
  EXPECT_EQ(pieces[2], text.substr(320));
  EXPECT_EQ(pieces[3], "\n");
}

TEST_F(TraceTest, After256ChannelsTheCurrentChannelIsNone) {
  setRegistryText(kOdbcSection, "OdbcTrace", "1");
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  RecmgrSem* lock = nullptr;
  for (int i = 0; i < kRecmgrTraceChannels; ++i) {
    // Passing the lock back in keeps one lock but opens a new channel each time, so the current
    // channel counts up from 0 to 255.
    lock = RecmgrSemCreate(lock);
    ASSERT_EQ(RecmgrTraceCurrent(), i);
  }
  // The 257th open finds the table full. The enter and leave that follow must then write nothing,
  // although level and output are still set.
  lock = RecmgrSemCreate(lock);
  EXPECT_EQ(RecmgrTraceCurrent(), kRecmgrNoChannel);
  RecmgrSemEnter(lock);
  RecmgrSemLeave(lock);
  // Runs 257 times, once for each create above, and the last release sets the pointer to null.
  for (int i = 0; i <= kRecmgrTraceChannels; ++i) RecmgrSemRelease(&lock);
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(debugText(), "");
}

TEST_F(TraceTest, BadValuesLeaveAChannelOffOrCut) {
  struct Case {
    std::string output;
    bool opens;
  };
  const Case cases[] = {
      {std::string(979, 'x'), false},           // no such file can be made
      {std::string("debug\0junk", 10), true},   // cut at the NUL
      {"C:\\no\\such\\folder\\t.log", false},
  };
  for (const Case& c : cases) {
    RecmgrTraceForgetForTesting();
    vqwin::testing::TempRoot root;
    setRegistryText(kOdbcSection, "OdbcTrace", "1");
    setRegistryText(kOdbcSection, "TraceOutput", c.output);
    EXPECT_EQ(open() != kRecmgrNoChannel, c.opens) << c.output.substr(0, 30);
  }
  RecmgrTraceForgetForTesting();
  vqwin::testing::TempRoot root;
  // Far too large for an unsigned long: strtoul then returns its greatest value, which is not 0,
  // so the channel opens.
  setRegistryText(kOdbcSection, "OdbcTrace", std::string(980, '7'));
  setRegistryText(kOdbcSection, "TraceOutput", "debug");
  EXPECT_NE(open(), kRecmgrNoChannel) << "a huge level is still set";
}

}  // namespace
