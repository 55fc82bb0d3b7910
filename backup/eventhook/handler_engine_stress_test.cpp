// Opens racing ON and OFF, with the handler in the engine: eight client processes open
// and close files without pause while backup mode goes on and off twenty times. No
// open that slipped past an OFF may leave its file in continuous operation or in
// "dfl.txt" (the opens are counted before the state is read).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/testing/installed_handler.h"
#include "platform/vcde/ctl/engine_file.h"

namespace sweh::testing {
namespace {

constexpr int kClients = 8;
constexpr int kFiles = 4;
constexpr int kRounds = 20;

std::string fileName(int i) { return "C:\\DATA\\S" + std::to_string(i) + ".DAT"; }

// A client process that opens and closes `path` until the object goes; it exits 0
// when every open and close it made succeeded and there was at least one.
class OpeningClient {
 public:
  explicit OpeningClient(const std::string& path) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    child_ = std::make_unique<vqwin::testing::HostChild>([&] {
      ::close(ends[1]);
      int pairs = 0;
      for (pollfd stop{ends[0], POLLIN, 0}; ::poll(&stop, 1, 0) == 0; ++pairs) {
        vcde::ctl::EngineFile file;
        if (file.open(path) != 0 || file.close() != 0) return 1;
      }
      return pairs > 0 ? 0 : 2;
    });
    ::close(ends[0]);
    stop_ = ends[1];
  }
  // Stops the loop and answers the exit code.
  int finish() {
    if (stop_ >= 0) {
      // A byte, not the end of the pipe: the other forked clients hold its write end too.
      const char stop = 0;
      if (::write(stop_, &stop, 1) != 1) return -1;
      ::close(stop_);
      stop_ = -1;
    }
    return child_ ? child_->wait() : -1;
  }
  ~OpeningClient() { finish(); }
  OpeningClient(const OpeningClient&) = delete;
  OpeningClient& operator=(const OpeningClient&) = delete;

 private:
  std::unique_ptr<vqwin::testing::HostChild> child_;
  int stop_ = -1;  // a byte written to it ends the loop
};

TEST(HandlerEngineStressTest, OpensRacingOnAndOffLeaveNothingInContinuousOperation) {
  InstalledHandler handler;
  ASSERT_TRUE(handler.start()) << handler.engine().log();
  for (int i = 0; i < kFiles; ++i) handler.createFile(fileName(i));

  std::vector<std::unique_ptr<OpeningClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<OpeningClient>(fileName(i % kFiles)));
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(handler.setOn(), BACKUP_ON) << "round " << round;
    EXPECT_EQ(handler.setOff(), BACKUP_OFF) << "round " << round;
  }
  EXPECT_GE(handler.findEntry('I', "Stashwell is now OFF for these files: "), 0) << "opens met backup mode on";
  EXPECT_EQ(handler.continuous(), std::set<std::string>{}) << "right after the last OFF";
  EXPECT_EQ(handler.dfl(), "<none>");
  for (auto& client : clients) EXPECT_EQ(client->finish(), 0);
  EXPECT_EQ(handler.continuous(), std::set<std::string>{});
  EXPECT_EQ(handler.dfl(), "<none>");
  EXPECT_EQ(handler.status(), BACKUP_OFF);
}

}  // namespace
}  // namespace sweh::testing
