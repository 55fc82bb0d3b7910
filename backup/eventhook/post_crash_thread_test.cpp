// The post-crash roll-in on the fake engine host with the sleeper counted: each file's
// open, status polls and close, the waits and the time-out, the log, "dfl.txt" after
// it (the files whose delta may remain, and nothing else), the state, the commands
// answered meanwhile, a stop at a wait, and lists the handler did not write.
#include "backup/eventhook/post_crash_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/off_test_support.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

using sweh::testing::commandBytes;
using sweh::testing::InterceptedRequest;
using sweh::testing::LogEntry;
using vcde::hook::EngineRequestBlock;

// Built during static initialisation, so the library is registered before main runs the tests;
// GoogleTest owns the environment and deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Negative, so it can never be mistaken for a number of polls; answer tests for it before it
// compares counts.
constexpr int kForever = -1;
constexpr char kA[] = "C:\\SW\\DATA\\A.DAT";
constexpr char kB[] = "C:\\SW\\DATA\\B.DAT";
constexpr char kC[] = "C:\\SW\\DATA\\C.DAT";
constexpr char kGone[] = "C:\\SW\\DATA\\GONE.DAT";
// Only the fixed start of the list's entry: the quoted names follow it, and expectLog searches for
// a part of the text instead of comparing the whole.
constexpr char kListFiles[] =
    "Stashwell had the following files in continuous operation when the database engine was restarted. Stashwell "
    "will now open and close the files to roll in their delta files: ";

// How the engine answers for one file of the list.
struct FileScript {
  std::string name;
  // Any value but 0 refuses the open, so the file is neither polled nor closed and stays in
  // "dfl.txt".
  uint16_t open = 0;
  int busyPolls = 0;    // status polls answered "still rolling in" first, or kForever
  uint16_t status = 0;  // the status poll's answer after those
  uint16_t close = 0;
};

std::string rolledIn(const std::string& name) { return "Stashwell rolled in " + name + "."; }
std::string timedOut(const std::string& name) { return "Timeout rolling in delta file for " + name + "."; }
std::string openError(const std::string& name, int status) {
  return "Stashwell received status " + std::to_string(status) + " when attempting to open file " + name +
         " to roll in delta file.";
}
std::string statusError(const std::string& name, int status) {
  return "Stashwell received status " + std::to_string(status) + " when attempting to get status of file " + name +
         " while rolling in delta file.";
}
std::string closeError(const std::string& name, int status) {
  return "Stashwell received status " + std::to_string(status) + " when attempting to close file " + name +
         " after rolling in delta file.";
}

// Copied bytewise because a position block is a plain byte array with no promised alignment for a
// 32-bit read.
uint32_t wordAt(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Runs the roll-in against a scripted engine. listFiles writes the durable list and sets the
// answers, rollIn drives it on the test's own thread, and the vectors record what was opened,
// polled, closed and slept for comparison afterwards.
class RollInTest : public sweh::testing::OffTest {
 protected:
  RollInTest() {
    setRollInSleeper([this](uint32_t ms) {
      // Recorded before onSleep_ runs, so the hook sees a count that starts at 1 for the first
      // pause.
      sleeps_.push_back(ms);
      if (onSleep_) onSleep_(sleeps_.size());
    });
    host_.execute = [this](EngineRequestBlock* block) { return answer(block); };
    // Any state other than off would do for the later checks that state() is 1: they then prove
    // that the roll-in itself changed it.
    setState(3);
  }
  ~RollInTest() override {
    // The sleeper and the limit are process-wide and the sleeper captures this fixture, so both
    // must be reset before the fixture is gone and the next test starts.
    setRollInSleeper(nullptr);
    setRollInWaitLimit(kRollInWaitLimit);
  }

  // "dfl.txt" with one line per file, and the engine's answers for them.
  void listFiles(const std::vector<FileScript>& files) {
    // With no files this writes an empty "dfl.txt", which differs from a missing one only until
    // the roll-in removes it.
    std::string text;
    for (const FileScript& file : files) text += file.name + "\n";
    writeDfl(text);
    script(files);
  }
  // Sets the engine's answers without touching the list, so a test can list names that the engine
  // does not know; those are refused with 12.
  void script(const std::vector<FileScript>& files) {
    files_ = files;
    polls_.assign(files.size(), 0);
  }
  void writeDfl(const std::string& text) { vqwin::testing::write_file(dflPath(), text); }
  std::string dflPath() const { return root_.dataFolder() + "/dfl.txt"; }

  void rollIn() {
    vq::Reference<CPostCrashThread> rollIn = new CPostCrashThread();
    // Kept in the fixture so that onSleep_ can ask this very roll-in to stop while the call below
    // is still running.
    rollIn_ = rollIn;
    rollIn->rollIn();
  }

  // The engine's side: the open marks the position block with the file's number.
  uint16_t answer(EngineRequestBlock* block) {
    uint8_t* pos = block->posBlock;
    switch (block->op) {
      case 14:
      case 0: {
        uint8_t* key = block->key;
        uint32_t* keyLen = block->keyLen;
        // The key length counts the closing zero: 17 for kA gives a name of 16 characters. A
        // length of 0 gives an empty name instead of wrapping round to a huge one.
        const std::string name(reinterpret_cast<const char*>(key), *keyLen > 0 ? *keyLen - 1 : 0);
        if (block->op == 0) opened_.push_back(name);
        const int index = indexOf(name);
        if (index < 0) return 12;
        // A refused open leaves the block zeroed, so a later poll or close of it would show up as
        // an unknown file.
        if (block->op == 0 && files_[index].open == 0) markBlock(pos, index);
        return files_[index].open;
      }
      case 65: {
        // Marks start at 1, so a zeroed block gives index -1 and is answered with status 3.
        const int index = int(wordAt(pos)) - 1;
        if (index < 0 || index >= int(files_.size())) return 3;
        const FileScript& file = files_[index];
        // With busyPolls 3, the polls that find the counter at 0, 1 and 2 are answered busy and
        // the fourth gets the final status, so polls_ ends at 4.
        if (file.busyPolls == kForever || polls_[index] < file.busyPolls) {
          ++polls_[index];
          // The request itself succeeds with 0; this bit in the returned data is what makes the
          // handler see the file as still rolling in.
          block->data[16] = 0x08;
          return 0;
        }
        ++polls_[index];
        return file.status;
      }
      case 1: {
        const int index = int(wordAt(pos)) - 1;
        // A close of a block that was never marked is recorded as "?", so it fails the comparison
        // with the expected names.
        closed_.push_back(index >= 0 && index < int(files_.size()) ? files_[index].name : "?");
        return index >= 0 && index < int(files_.size()) ? files_[index].close : 3;
      }
      default:
        return 1;
    }
  }

  int indexOf(const std::string& name) const {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].name == name) return int(i);
    }
    return -1;
  }
  static void markBlock(uint8_t* pos, int index) {
    const uint32_t mark = uint32_t(index + 1);
    std::memcpy(pos, &mark, sizeof mark);
  }

  // Each entry's level and whether its text holds `parts[i]`, in order.
  void expectLog(const std::vector<std::pair<char, std::string>>& expected) {
    const std::vector<LogEntry> entries = log();
    // A failed ASSERT leaves only this helper, not the calling test. It also keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].level, expected[i].first) << entries[i].text;
      EXPECT_NE(entries[i].text.find(expected[i].second), std::string::npos)
          << expected[i].second << " in " << entries[i].text;
    }
  }

  vq::Reference<CPostCrashThread> rollIn_;
  std::vector<FileScript> files_;
  // Status polls per file, in script order; a file never polled stays at 0.
  std::vector<int> polls_;
  std::vector<std::string> opened_;
  std::vector<std::string> closed_;
  std::vector<uint32_t> sleeps_;
  std::function<void(size_t)> onSleep_;
};

struct RollInCase {
  const char* name;
  std::vector<FileScript> files;
  int32_t limit;
  // A time-out takes limit + 1 pauses, since the count must exceed the limit: limit 2 gives 3.
  size_t sleeps;
  // A file that times out gets limit + 2 polls: the first look, one after each pause within the
  // limit, and the last look on giving up. Limit 2 gives 4.
  std::vector<int> polls;
  std::vector<std::string> closed;
  std::vector<std::pair<char, std::string>> log;  // after the list's entry
  std::string dfl;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const RollInCase& row, std::ostream* out) { *out << row.name; }

class RollInCaseTest : public RollInTest, public ::testing::WithParamInterface<RollInCase> {};

TEST_P(RollInCaseTest, RollsInAndKeepsOnlyTheFilesThatFailed) {
  const RollInCase& row = GetParam();
  listFiles(row.files);
  setRollInWaitLimit(row.limit);
  rollIn();

  EXPECT_EQ(sleeps_.size(), row.sleeps);
  // ASSERT stops at the first wrong pause; the longest case has 1,801 of them.
  for (uint32_t ms : sleeps_) ASSERT_EQ(ms, 1000u);
  EXPECT_EQ(polls_, row.polls);
  EXPECT_EQ(closed_, row.closed);
  std::vector<std::pair<char, std::string>> expected = {{'I', kListFiles}};
  expected.insert(expected.end(), row.log.begin(), row.log.end());
  expectLog(expected);
  // Every listed name in the list's entry.
  const std::vector<LogEntry> entries = log();
  for (const FileScript& file : row.files) {
    EXPECT_NE(entries.at(0).text.find("\"" + file.name + "\""), std::string::npos) << entries.at(0).text;
  }
  EXPECT_EQ(dfl(), row.dfl);
  EXPECT_EQ(state(), 1);
}

// StatusFailsWhileWaiting shows that a failing poll ends the wait at once: two busy polls with a
// pause after each, then status 7 on the third, and the file stays listed. CloseFails shows that a
// file counts as rolled in before its close, so a failed close is logged but does not keep it in
// the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollInCaseTest,
    ::testing::Values(
        RollInCase{"MissingFile",
                   {{kGone, 12}, {kA}},
                   kRollInWaitLimit,
                   0,
                   {0, 1},
                   {kA},
                   {{'E', openError(kGone, 12)}, {'I', rolledIn(kA)}},
                   std::string(kGone) + "\n"},
        RollInCase{
            "DoneAfterThreePolls", {{kA, 0, 3}}, kRollInWaitLimit, 3, {4}, {kA}, {{'I', rolledIn(kA)}}, "<none>"},
        // The first file still busy after 1,800 renewed polls: one more poll without a
        // pause for it and for each file after it, all closed.
        RollInCase{"BusyForEver",
                   {{kA, 0, kForever}, {kB}, {kC, 0, kForever}},
                   kRollInWaitLimit,
                   1801,
                   {1802, 1, 1},
                   {kA, kB, kC},
                   {{'E', timedOut(kA)}, {'I', rolledIn(kB)}, {'E', timedOut(kC)}},
                   std::string(kA) + "\n" + kC + "\n"},
        RollInCase{
            "InjectedLimit", {{kA, 0, kForever}}, 2, 3, {4}, {kA}, {{'E', timedOut(kA)}}, std::string(kA) + "\n"},
        RollInCase{"StatusFailsWhileWaiting",
                   {{kA, 0, 2, 7}, {kB}},
                   kRollInWaitLimit,
                   2,
                   {3, 1},
                   {kA, kB},
                   {{'E', statusError(kA, 7)}, {'I', rolledIn(kB)}},
                   std::string(kA) + "\n"},
        RollInCase{"TimedOutThenAFileWhoseStatusFails",
                   {{kA, 0, kForever}, {kB, 0, 0, 7}},
                   1,
                   2,
                   {3, 1},
                   {kA, kB},
                   {{'E', timedOut(kA)}, {'E', statusError(kB, 7)}},
                   std::string(kA) + "\n" + kB + "\n"},
        RollInCase{"CloseFails",
                   {{kA, 0, 0, 0, 3}},
                   kRollInWaitLimit,
                   0,
                   {1},
                   {kA},
                   {{'I', rolledIn(kA)}, {'E', closeError(kA, 3)}},
                   "<none>"},
        RollInCase{"EmptyList", {}, kRollInWaitLimit, 0, {}, {}, {}, "<none>"}),
    [](const ::testing::TestParamInfo<RollInCase>& info) { return std::string(info.param.name); });

// A missing list reads as an empty one and raises nothing: the list's entry is still logged,
// without names, and the state still returns to off.
TEST_F(RollInTest, AMissingListEndsOffWithNothingSent) {
  rollIn();
  expectLog({{'I', kListFiles}});
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_EQ(dfl(), "<none>");
  EXPECT_EQ(state(), 1);
}

TEST_F(RollInTest, OpensInTheHandlersOwnNameWithTheNameAsKey) {
  listFiles({{kA}});
  rollIn();
  const std::vector<sweh::testing::HostCall> builds = host_.calls(vcde::hook::HOOK_BUILD_REQUEST);
  ASSERT_FALSE(builds.empty());
  // Checks every request built, not only the open, so the polls and the close must carry the same
  // client identity.
  for (const sweh::testing::HostCall& build : builds) {
    EXPECT_EQ(build.clientId[12], 'S');
    EXPECT_EQ(build.clientId[13], 'W');
    EXPECT_EQ(build.clientId[15], 2);
  }
  // Without this flag the loop would pass even if no open had been built at all.
  bool sawOpen = false;
  for (const sweh::testing::HostCall& build : builds) {
    if (build.op != 0) continue;
    sawOpen = true;
    // sizeof counts the closing zero, so the key must be 17 bytes long.
    EXPECT_EQ(build.key, std::vector<uint8_t>(kA, kA + sizeof kA));
  }
  EXPECT_TRUE(sawOpen);
}

TEST_F(RollInTest, CommandsAreAnsweredBusyWhileItWaits) {
  listFiles({{kA, 0, 1}});
  std::vector<char> replies;
  // The sleeper runs inside the roll-in, so these commands arrive while the state is not yet off.
  // One busy poll means one pause, hence exactly three replies.
  onSleep_ = [&](size_t) {
    for (char letter : {'A', 'B', 'C'}) {
      InterceptedRequest command(42, -1, commandBytes(letter), 2);
      hookEventCallback(command.block());
      replies.push_back(char(command.data()[0]));
    }
  };
  rollIn();
  EXPECT_EQ(replies, (std::vector<char>{'4', '4', '4'}));
  InterceptedRequest status(42, -1, commandBytes('C'), 2);
  hookEventCallback(status.block());
  EXPECT_EQ(char(status.data()[0]), '2');
}

TEST_F(RollInTest, AStopAtAWaitLeavesTheListAsItStands) {
  listFiles({{kA, 0, kForever}, {kB}});
  const std::string before = vqwin::testing::read_file(dflPath());
  onSleep_ = [&](size_t count) {
    // The request comes during the second pause, so pause reports the stop as soon as the sleeper
    // returns and no third poll is sent.
    if (count == 2) rollIn_->requestStop();
  };
  rollIn();
  EXPECT_EQ(sleeps_.size(), 2u);
  EXPECT_EQ(polls_, (std::vector<int>{2, 0}));
  // Both files were opened before the first poll, yet neither is closed: a stop leaves the open
  // files to the engine.
  EXPECT_TRUE(closed_.empty());
  expectLog({{'I', kListFiles}});
  // Rewriting the list is skipped after a stop, so its text must match byte for byte, while the
  // state below still returns to off.
  EXPECT_EQ(dfl(), before);
  EXPECT_EQ(state(), 1);
}

// Lines the handler never writes: an empty line ends the list, relative and UNC names
// are dropped, a malformed name and a folder's name reach the engine, which refuses
// them, and stay listed.
TEST_F(RollInTest, ALineThatNamesNoFileIsDroppedOrKept) {
  // 0xC3 begins a two-byte UTF-8 sequence and 0x28 cannot continue it, so the name is not valid
  // UTF-8.
  const std::string malformed = std::string("C:\\SW\\DATA\\BAD") + "\xC3\x28" + ".DAT";
  writeDfl(std::string(kA) + "\n" + "RELATIVE\\R.DAT\n" + "\\\\SERVER\\SHARE\\U.DAT\n" + malformed + "\n" +
           "C:\\SW\\DATA\n" + "\n" + kB + "\n");
  // kB is scripted as a good file, so only the empty line before it in the list explains why it is
  // never opened.
  script({{kA}, {kB}});
  rollIn();

  ASSERT_EQ(opened_.size(), 3u);
  EXPECT_EQ(opened_[0], kA);
  // Only the start is compared, so the test does not fix how the malformed bytes reach the engine;
  // the list is checked below against the name as the engine saw it.
  EXPECT_EQ(opened_[1].rfind("C:\\SW\\DATA\\BAD", 0), 0u) << opened_[1];
  EXPECT_EQ(opened_[2], "C:\\SW\\DATA");
  const std::vector<LogEntry> entries = log();
  // The list's entry, two refused opens, then kA. The open errors come first although kA is listed
  // before them, because all files are opened before any is polled.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_NE(entries[1].text.find("status 12 when attempting to open file C:\\SW\\DATA\\BAD"), std::string::npos)
      << entries[1].text;
  EXPECT_NE(entries[2].text.find(openError("C:\\SW\\DATA", 12)), std::string::npos) << entries[2].text;
  EXPECT_NE(entries[3].text.find(rolledIn(kA)), std::string::npos) << entries[3].text;
  EXPECT_EQ(dfl(), opened_[1] + "\n" + "C:\\SW\\DATA\n");
  EXPECT_EQ(state(), 1);
}

TEST_F(RollInTest, AListThatCannotBeReadStaysAsItStands) {
  // The good first line shows that one unreadable line fails the whole read: kA is not opened
  // either.
  const std::string text = std::string(kA) + "\n" + "C:\\" + std::string(1000, 'L') + "\n";
  writeDfl(text);
  script({{kA}});
  rollIn();
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
  // No list entry precedes the error, because the read raises before rollInFiles is entered.
  expectLog({{'E',
              "Error code 0x80004009 is returned. Stashwell is unable to roll in delta files after engine "
              "restart."}});
  // The list was never obtained, so the rewrite is skipped and both lines remain.
  EXPECT_EQ(dfl(), text);
  EXPECT_EQ(state(), 1);
}

}  // namespace
