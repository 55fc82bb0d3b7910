// The roll-in on its own thread against the engine's threads: commands from several
// threads are answered busy while it waits, an append right after the state returns
// to off lands in the new "dfl.txt", and the hook's clean-up stops it at a wait, with
// the counted sleeper and with the real one, and waits for its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/hook_entry_points.h"
#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/post_crash_thread.h"
#include "classlib/sync/gate.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

using sweh::testing::commandBytes;
using sweh::testing::InterceptedRequest;
using vcde::hook::EngineRequestBlock;

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr int32_t kPatienceMs = 60000;
constexpr char kA[] = "C:\\SW\\DATA\\A.DAT";
constexpr char kB[] = "C:\\SW\\DATA\\B.DAT";
constexpr char kGone[] = "C:\\SW\\DATA\\GONE.DAT";

class RollInThreadsTest : public sweh::testing::OffTest {
 protected:
  RollInThreadsTest() {
    // The engine: GONE is missing, A rolls in until the test lets it finish.
    host_.execute = [this](EngineRequestBlock* block) -> uint16_t {
      uint32_t* keyLen = block->keyLen;
      if (block->op == 0 || block->op == 14) {
        const std::string name(reinterpret_cast<const char*>(block->key), *keyLen > 0 ? *keyLen - 1 : 0);
        return name == kA ? 0 : 12;
      }
      if (block->op == 65) {
        polled_->open();
        if (!finished_.load()) block->data[16] = 0x08;
      }
      return 0;
    };
    setState(3);
  }
  ~RollInThreadsTest() override {
    CPostCrashThread::stop(kRollInStopWaitMs);
    setRollInSleeper(nullptr);
  }

  void writeDfl(const std::string& text) { vqwin::testing::write_file(dflPath(), text); }
  std::string dflPath() const { return root_.dataFolder() + "/dfl.txt"; }

  // The sleeper on the roll-in's thread: opens `waiting_` and gives the others a turn.
  void countPauses() {
    setRollInSleeper([this](uint32_t) {
      ++pauses_;
      waiting_->open();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  std::atomic<bool> finished_{false};
  std::atomic<int> pauses_{0};
  vq::Reference<vq::sync::Gate> waiting_ = new vq::sync::Gate();
  vq::Reference<vq::sync::Gate> polled_ = new vq::sync::Gate();
};

TEST_F(RollInThreadsTest, CommandsOnOtherThreadsAreBusyAndAnAppendAfterTheEndIsKept) {
  writeDfl(std::string(kA) + "\n" + kGone + "\n");
  countPauses();
  CPostCrashThread::start();
  ASSERT_TRUE(waiting_->timedWait(kPatienceMs));

  std::atomic<int> notBusy{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        InterceptedRequest command(42, -1, commandBytes("ABC"[(t + i) % 3]), 2);
        hookEventCallback(command.block());
        if (command.data()[0] != '4') ++notBusy;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(notBusy.load(), 0);

  finished_.store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (state() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(state(), 1);
  // As an ON that comes at once would: its line follows the files kept.
  vq::Reference<CFileList> next = new CFileList();
  next->addFile(kB);
  CDurableFileMgr::getInstance()->addFiles(next.get());
  ASSERT_TRUE(CPostCrashThread::stop(kPatienceMs));

  EXPECT_EQ(dfl(), std::string(kGone) + "\n" + kB + "\n");
  InterceptedRequest status(42, -1, commandBytes('C'), 2);
  hookEventCallback(status.block());
  EXPECT_EQ(char(status.data()[0]), '2');
}

TEST_F(RollInThreadsTest, CleanUpStopsTheRollInAtItsWait) {
  const std::string text = std::string(kA) + "\n";
  writeDfl(text);
  countPauses();
  CPostCrashThread::start();
  ASSERT_TRUE(waiting_->timedWait(kPatienceMs));
  EXPECT_EQ(hookClnUp(0), 0);
  EXPECT_TRUE(CPostCrashThread::stop(0)) << "the roll-in still runs after the clean-up";
  EXPECT_GE(pauses_.load(), 1);
  EXPECT_EQ(dfl(), text);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_UNREGISTER_CALLBACK), 0u) << "no callback was registered";
}

TEST_F(RollInThreadsTest, CleanUpCutsTheRealWaitShort) {
  const std::string text = std::string(kA) + "\n";
  writeDfl(text);
  CPostCrashThread::start();
  ASSERT_TRUE(polled_->timedWait(kPatienceMs));
  EXPECT_EQ(hookClnUp(0), 0);
  EXPECT_TRUE(CPostCrashThread::stop(0)) << "the roll-in still runs after the clean-up";
  EXPECT_EQ(dfl(), text);
}

}  // namespace
