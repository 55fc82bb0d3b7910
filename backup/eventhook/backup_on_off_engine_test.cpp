// ON and OFF end to end over a running engine stand-in: the commands go through the
// callback, and the fake host forwards what the handler hands on and executes to the
// engine, so real data files go into continuous operation and out of it. Two files
// are held open by vcdectl processes; faults are injected with vcdectl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/zmi_services.h"
#include "classlib/testing/library_environment.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/host_files.h"

namespace sweh::testing {
namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kB[] = "C:\\DATA\\B.DAT";

std::set<std::string> both() { return {kA, kB}; }
std::set<std::string> none() { return {}; }

class BackupOnOffEngineTest : public OffTest {
 protected:
  void SetUp() override {
    CZMIServices::release();
    ASSERT_EQ(::mkdir((root_.root().drive_c() + "/DATA").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
    for (const char* file : {kA, kB}) ASSERT_EQ(vcdectl({"create", file, "--reclen", "32", "--keylen", "16"}), 0);
    heldA_ = std::make_unique<HeldFile>(kA);
    heldB_ = std::make_unique<HeldFile>(kB);
    ASSERT_TRUE(heldA_->held() && heldB_->held());
    host_.forwardToEngine();
  }
  void TearDown() override {
    heldA_.reset();
    heldB_.reset();
    CZMIServices::release();
  }

  int vcdectl(const std::vector<std::string>& args) { return runVcdectl(root_.root(), args, &out_); }

  // Sends the command with `letter` through the callback: its reply character.
  char command(char letter) {
    InterceptedRequest request(42, -1, commandBytes(letter), 4);
    const uint32_t status = hookEventCallback(request.block());
    EXPECT_EQ(status, request.block()->status) << letter;
    EXPECT_EQ(request.data()[1], 0) << letter;
    return char(request.data()[0]);
  }

  // The Windows names that `vcdectl co-list` shows, and the lines of "dfl.txt", in
  // whatever order the engine and the handler keep them.
  std::set<std::string> continuous() {
    EXPECT_EQ(vcdectl({"co-list"}), 0) << out_;
    return linesOf(out_, '\t');
  }
  std::set<std::string> durable() {
    const std::string text = dfl();
    return text == "<none>" ? std::set<std::string>{} : linesOf(text, '\n');
  }
  // Each line of `text` up to `end`.
  static std::set<std::string> linesOf(const std::string& text, char end) {
    std::set<std::string> names;
    for (size_t at = 0; at < text.size();) {
      const size_t next = text.find('\n', at);
      names.insert(text.substr(at, std::min(text.find(end, at), next) - at));
      at = next == std::string::npos ? text.size() : next + 1;
    }
    return names;
  }

  std::string hostPath(const std::string& name) { return root_.root().drive_c() + "/DATA/" + name; }
  std::string sha256(const std::string& name) {
    const std::string bytes = vqwin::testing::read_file(hostPath(name));
    return vcde::ctl::digestOfRecords({std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  bool deltaExists(const std::string& name) { return vqwin::testing::host_exists(hostPath(name) + ".vcdelta"); }

  vcde::testing::EngineProcess engine_{root_.root()};
  std::unique_ptr<HeldFile> heldA_;
  std::unique_ptr<HeldFile> heldB_;
  std::string out_;
};

TEST_F(BackupOnOffEngineTest, OnProtectsTheHeldFilesAndOffRollsTheirChangesIn) {
  ASSERT_EQ(command('A'), '0');
  EXPECT_EQ(command('C'), '0');
  EXPECT_EQ(continuous(), both());
  EXPECT_EQ(durable(), both());
  EXPECT_TRUE(deltaExists("A.DAT") && deltaExists("B.DAT"));
  const std::string shaA = sha256("A.DAT");
  const std::string shaB = sha256("B.DAT");

  ASSERT_EQ(vcdectl({"insert", kA, "100", "--seed", "1"}), 0) << out_;
  ASSERT_EQ(vcdectl({"insert", kB, "100", "--seed", "2"}), 0) << out_;
  EXPECT_EQ(sha256("A.DAT"), shaA) << "the data files stay as they were while backup mode is on";
  EXPECT_EQ(sha256("B.DAT"), shaB);

  ASSERT_EQ(command('B'), '2');
  EXPECT_NE(sha256("A.DAT"), shaA) << "the inserts were rolled in";
  EXPECT_NE(sha256("B.DAT"), shaB);
  EXPECT_FALSE(deltaExists("A.DAT") || deltaExists("B.DAT"));
  EXPECT_EQ(continuous(), none());
  EXPECT_EQ(dfl(), "<none>");
  EXPECT_EQ(command('C'), '2');
  ASSERT_EQ(vcdectl({"read", kA}), 0);
  EXPECT_EQ(out_.rfind("records=100 ", 0), 0u) << out_;
}

// ON against an engine that refuses, for the second file or for the whole request.
struct RefusalRow {
  const char* name;
  std::vector<std::string> fault;  // the vcdectl command that injects it
  char reply;
  std::vector<std::string> protectedFiles;  // in continuous operation and in "dfl.txt"
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class OnRefusalTest : public BackupOnOffEngineTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(OnRefusalTest, AnswersAndProtectsAsTheEngineAllows) {
  const RefusalRow& row = GetParam();
  ASSERT_EQ(vcdectl(row.fault), 0) << out_;
  EXPECT_EQ(command('A'), row.reply);
  const std::set<std::string> expected(row.protectedFiles.begin(), row.protectedFiles.end());
  EXPECT_EQ(continuous(), expected);
  EXPECT_EQ(durable(), expected);
  EXPECT_EQ(state(), row.protectedFiles.empty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, OnRefusalTest,
                         ::testing::Values(
                             // A real failure of one file undoes the whole command.
                             RefusalRow{"SecondFileFails", {"fault", "start", kB, "2"}, '3', {}},
                             // A locked file is tolerated; the other stays protected.
                             RefusalRow{"SecondFileLocked", {"fault", "start", kB, "85"}, '0', {kA}},
                             RefusalRow{"EngineOutOfMemory", {"fault", "co-request-status", "101"}, '3', {}},
                             RefusalRow{"NoEventHandlerSupport", {"set", "co-support", "off"}, '5', {}}),
                         [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

TEST_F(BackupOnOffEngineTest, AFileTheEngineCannotEndStaysProtectedAfterOff) {
  ASSERT_EQ(command('A'), '0');
  ASSERT_EQ(vcdectl({"fault", "end", kB, "2"}), 0) << out_;
  EXPECT_EQ(command('B'), '3');
  EXPECT_EQ(continuous(), std::set<std::string>{kB});
  EXPECT_EQ(durable(), std::set<std::string>{kB});
  EXPECT_EQ(table(), std::set<std::string>{kB});
  EXPECT_EQ(state(), 1) << "backup mode is off all the same";
  EXPECT_FALSE(deltaExists("A.DAT"));
  EXPECT_TRUE(deltaExists("B.DAT"));
}

}  // namespace
}  // namespace sweh::testing
