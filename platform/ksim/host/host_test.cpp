/*
 * Runs the real ksimctl and ksimd programs against test roots and checks exit statuses, files and
 * socket answers. Most steps go through HostRoot::Ctl, where 0 is done, 1 failed and 2 refused;
 * AskHost and Connect speak to the socket directly for cases the tool does not offer. The HostTest
 * cases start with a booted machine, while the statistics and signal tests boot their own because
 * they need a driver installed first or the host's process id.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/testing/host_root.h"

namespace ksim::host {
namespace {

namespace fs = std::filesystem;

std::string HostProgram() { return (fs::path(testing::HostRoot::KsimctlPath()).parent_path() / "ksimd").string(); }

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives a raw descriptor, so a test can send broken frames and several requests over one
// connection; -1 when nothing accepts.
int Connect(const std::string& root) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = SocketPath(root);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class HostTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so the tests can rely on a running
  // machine.
  void SetUp() override { ASSERT_EQ(root_.Ctl("boot"), 0); }
  testing::HostRoot root_;
};

TEST_F(HostTest, OneHostPerRoot) {
  std::string status;
  EXPECT_EQ(root_.Ctl("status", &status), 0);
  EXPECT_EQ(status, "running\n");
  EXPECT_EQ(root_.Ctl("boot"), 2);
  EXPECT_EQ(testing::HostRoot::Run(HostProgram(), ""), 2) << "a second ksimd for the root";
  // AddDisk takes the host lock before it creates the file, so a refusal leaves no F.img behind.
  EXPECT_EQ(root_.Ctl("disk add F 1M"), 2) << "disks are added only while the machine is off";
  EXPECT_FALSE(fs::exists(root_.path() + "/ksim/disks/F.img"));
  ASSERT_EQ(root_.Ctl("shutdown"), 0);
  EXPECT_EQ(root_.Ctl("status", &status), 0);
  EXPECT_EQ(status, "off\n");
  EXPECT_EQ(root_.Ctl("shutdown"), 2);
  EXPECT_EQ(root_.Ctl("events"), 2);
  EXPECT_EQ(root_.Ctl("disk add F 1M"), 0);
  // 1M is 1 shifted left by 20, or 1048576 bytes, which is 2048 sectors of 512.
  EXPECT_EQ(fs::file_size(root_.path() + "/ksim/disks/F.img"), 1u << 20);
  EXPECT_EQ(root_.Ctl("disk add F 1M"), 1) << "it exists";
  // 1000 leaves 488 after division by 512, so ParseSize rejects it.
  EXPECT_EQ(root_.Ctl("disk add G 1000"), 2) << "not whole sectors";
  EXPECT_EQ(root_.Ctl("disk add 7 1M"), 2);
}

TEST_F(HostTest, TheSocketIsTheUsersOnly) {
  struct stat info{};
  ASSERT_EQ(::stat(SocketPath(root_.path()).c_str(), &info), 0);
  // The mask drops the file type bits that stat puts in the same field.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  if (::geteuid() != 0) GTEST_SKIP() << "another uid needs root";
  // Even where the modes would let it in, the host refuses another uid.
  ::chmod(root_.path().c_str(), 0755);
  ::chmod((root_.path() + "/ksim").c_str(), 0755);
  ::chmod(SocketPath(root_.path()).c_str(), 0666);
  const std::string root = root_.path();
  // With the modes opened above, the other user can reach the socket, so the refusal must come
  // from the peer's uid. The lambda gives 0 for kRefused and 1 for no answer or another result.
  EXPECT_EQ(testing::HostRoot::AsOtherUser([&] {
              const auto answer = AskHost(root, {Operation::kState, u"KeldCache"});
              return answer && answer->result == Result::kRefused ? 0 : 1;
            }),
            0);
  ::chmod(SocketPath(root).c_str(), 0600);
  EXPECT_TRUE(AskHost(root, {Operation::kPing, {}}).has_value()) << "the host goes on";
}

TEST_F(HostTest, MalformedRequestsAreAnsweredAndTheHostGoesOn) {
  const int fd = Connect(root_.path());
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> body;
  ASSERT_TRUE(SendFrame(fd, {9, 0, 0}));
  ASSERT_TRUE(ReceiveFrame(fd, body));
  auto answer = DecodeAnswer(body);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->result, Result::kBadRequest);
  // Sent on the same descriptor, which shows that the bad frame did not cost the connection.
  ASSERT_TRUE(SendFrame(fd, EncodeRequest({Operation::kState, u"NoSuchService"})));
  ASSERT_TRUE(ReceiveFrame(fd, body));
  answer = DecodeAnswer(body);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->result, Result::kDone);
  // A service without a recorded state counts as stopped, so an unknown name is answered as done
  // with state 1 instead of an error.
  EXPECT_EQ(answer->state, 1u);
  // A frame over the limit ends its connection only.
  const uint8_t huge[4] = {0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(::send(fd, huge, 4, MSG_NOSIGNAL), 4);
  // No body follows the four bytes, so a false result here means the host ended the connection
  // without waiting for one.
  EXPECT_FALSE(ReceiveFrame(fd, body));
  ::close(fd);
  EXPECT_TRUE(AskHost(root_.path(), {Operation::kPing, {}}).has_value());
}

TEST_F(HostTest, TheEndSavesTheImagesTheNextBootReads) {
  ASSERT_EQ(root_.Ctl("shutdown"), 0);
  const fs::path simfs = root_.path() + "/ksim/disks/E.simfs";
  ASSERT_TRUE(fs::exists(simfs));
  const std::string saved = Contents(simfs);
  EXPECT_FALSE(saved.empty());
  ASSERT_EQ(root_.Ctl("boot"), 0);
  // E is the first disk in letter order in this root, so its machine copy has number 0. The copy
  // is compared while the machine runs.
  EXPECT_EQ(Contents(root_.path() + "/ksim/machine/simfs/disk0.img"), saved);
  ASSERT_EQ(root_.Ctl("shutdown"), 0);
  EXPECT_EQ(Contents(simfs), saved);
}

// Word by word, the block comes from the cache inside the machine; without the cache the
// tool fails, without the machine it is refused.
TEST(HostStatisticsTest, StatisticsComeFromTheCacheInsideTheMachine) {
  testing::HostRoot root;
  // The driver has to be in the root before the boot, which is why this test does not use the
  // HostTest fixture.
  root.InstallDriver(u"KeldCache", KSIM_HOST_KELD_CACHE_SYS, 2);
  ASSERT_EQ(root.Ctl("boot"), 0);
  std::string out;
  ASSERT_EQ(root.Ctl("stats", &out), 0);
  EXPECT_TRUE(out.starts_with("0 22\n")) << out;  // the block's layout word
  // 472 bytes hold 118 four-byte words, one line for each; the last starts at offset 468.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 472 / 4);
  EXPECT_NE(out.find("\n468 "), std::string::npos) << "the last word";

  // Asked over the socket because ksimctl has no unload command.
  const auto unloaded = AskHost(root.path(), {Operation::kUnload, u"KeldCache"});
  ASSERT_TRUE(unloaded.has_value());
  ASSERT_EQ(unloaded->result, Result::kDone);
  out.clear();
  EXPECT_EQ(root.Ctl("stats", &out), 1) << "the cache is not loaded";
  EXPECT_EQ(out, "");
  const auto direct = AskHost(root.path(), {Operation::kStatistics, {}});
  ASSERT_TRUE(direct.has_value());
  // The host itself still answers; the missing device shows in the status word, which ksimctl
  // turns into exit status 1.
  EXPECT_EQ(direct->status, 0xC0000034u) << "STATUS_OBJECT_NAME_NOT_FOUND";
  EXPECT_TRUE(direct->text.empty());

  ASSERT_EQ(root.Ctl("shutdown"), 0);
  EXPECT_EQ(root.Ctl("stats"), 2) << "the machine is off";
}

// As from a system shut-down: a termination signal ends the machine as a shut-down
// request does (images saved, socket gone, the root free for the next boot).
TEST(HostSignalTest, ATerminationSignalEndsTheMachineInOrder) {
  testing::HostRoot root;
  const std::string program = HostProgram();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    ::execl(program.c_str(), "ksimd", "--ready-fd", fd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string boot;
  char buffer[256];
  // Reads until ksimd closes its end after the boot report. This works because the parent closed
  // its own copy of the write end; otherwise the read would not see the end of the stream.
  for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) > 0;) boot.append(buffer, static_cast<size_t>(got));
  ::close(ready[0]);
  EXPECT_EQ(boot.substr(0, 3), "ok\n") << boot;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // SIGTERM's default action would kill the process, so a normal exit shows that the watcher took
  // the signal and ended the machine.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(root.path() + "/ksim/disks/E.simfs")) << "the end saves the images";
  EXPECT_FALSE(fs::exists(SocketPath(root.path())));
  std::string state;
  EXPECT_EQ(root.Ctl("status", &state), 0);
  EXPECT_EQ(state, "off\n");
  ASSERT_EQ(root.Ctl("boot"), 0);
  EXPECT_EQ(root.Ctl("shutdown"), 0);
}

}  // namespace
}  // namespace ksim::host
