// The engine services through the fake host's forwarding script and a running engine
// stand-in: the handler's own opens, the name query on a client's open, and
// continuous operation in that client's name reach real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "platform/vcde/testing/engine_process.h"

namespace {

using sweh::testing::FakeEngineHost;
using sweh::testing::InterceptedRequest;
using vcde::hook::EngineRequestBlock;

constexpr char kFile[] = "C:\\DATA\\A.DAT";

class EngineServicesEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.root().drive_c() + "/DATA").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
    ASSERT_EQ(run({"create", kFile, "--reclen", "32", "--keylen", "16"}), 0);
    host_.forwardToEngine();
  }

  int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    return sweh::testing::runVcdectl(root_.root(), args, out);
  }

  sweh::testing::HandlerRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
  FakeEngineHost host_;
};

TEST_F(EngineServicesEngineTest, TheHandlersOwnClientOpensQueriesAndClosesAFile) {
  uint8_t pos[vcde::hook::kPositionBlockSize] = {};
  uint8_t credential[kAccessTokenSize];
  EXPECT_EQ(getFileAccessToken(kFile, credential, sizeof credential), 0);
  const uint8_t noOwner[kAccessTokenSize] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(credential, noOwner, sizeof credential));

  ASSERT_EQ(openFile(pos, kFile, sizeof kFile), 0);
  int32_t status = -1;
  EXPECT_EQ(queryExtendedStatusFlag(pos, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(closeFile(pos), 0);
  EXPECT_EQ(queryExtendedStatusFlag(pos, &status), 0);
  EXPECT_EQ(status, 3) << "the file is closed";
}

TEST_F(EngineServicesEngineTest, AClientsOpenIsNamedAndItsFilesGoIntoContinuousOperation) {
  InterceptedRequest open(0, 0, {}, 0);
  std::memcpy(open.block()->key, kFile, sizeof kFile);
  *open.block()->keyLen = sizeof kFile;
  ASSERT_EQ(g_enginePassRequest(open.block()), 0);
  char name[1041] = {};
  ASSERT_EQ(getOpenedFileName(open.block(), name, sizeof name), 0);
  EXPECT_STREQ(name, kFile);

  InterceptedRequest command(42, -1, {'A', 0}, 2);
  std::string text = std::string("\"") + kFile + "\"";
  std::vector<uint8_t> list(text.begin(), text.end());
  list.resize(list.size() + 9, 0);
  EngineRequestBlock copy;
  std::memcpy(&copy, command.block(), sizeof copy);
  ASSERT_EQ(startContinuousOperation(&copy, list.data(), uint32_t(list.size())), 0);
  std::string listed;
  ASSERT_EQ(run({"co-list"}, &listed), 0);
  EXPECT_NE(listed.find(kFile), std::string::npos) << listed;

  std::memcpy(&copy, command.block(), sizeof copy);
  EXPECT_EQ(endContinuousOperation(&copy, list.data(), uint32_t(list.size())), 0);
  ASSERT_EQ(run({"co-list"}, &listed), 0);
  EXPECT_EQ(listed.find(kFile), std::string::npos) << listed;
}

}  // namespace
