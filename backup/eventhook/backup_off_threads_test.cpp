// OFF against opens on other engine threads: it waits, in steps of its sleeper, for an
// open that is being put into backup mode and ends that file too; an open that starts
// once OFF has begun turning off sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/eventhook/backup_off.h"
#include "backup/eventhook/file_opened.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/opens_counter.h"
#include "classlib/testing/library_environment.h"

namespace {

using sweh::testing::answerName;
using sweh::testing::coCalls;
using sweh::testing::commandBytes;
using sweh::testing::dataText;
using sweh::testing::InterceptedRequest;
using sweh::testing::isContinuousOperation;
using sweh::testing::isNameQuery;
using vcde::hook::EngineRequestBlock;

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr auto kPatience = std::chrono::seconds(60);

// A one-way signal with a bounded wait.
class Signal {
 public:
  void raise() {
    std::lock_guard<std::mutex> hold(lock_);
    raised_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kPatience, [this] { return raised_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool raised_ = false;
};

class BackupOffThreadsTest : public sweh::testing::OffTest {
 protected:
  ~BackupOffThreadsTest() override { setOffWaitSleeper(nullptr); }
};

TEST_F(BackupOffThreadsTest, WaitsForAnOpenInProgressAndALateOpenSendsNothing) {
  startWith({"C:\\SW\\DATA\\B.DAT"});
  Signal starting, released;
  host_.execute = [&](EngineRequestBlock* block) -> uint16_t {
    if (isNameQuery(block)) return answerName(block, "C:\\SW\\DATA\\A.DAT");
    if (isContinuousOperation(block, 4)) {
      starting.raise();
      released.wait();
    }
    return 0;
  };

  InterceptedRequest first(0, 0, std::vector<uint8_t>(64), 64);
  std::thread opener([&] { handleFileOpened(first.block()); });
  ASSERT_TRUE(starting.wait());

  std::mutex stepsLock;
  std::vector<uint32_t> steps;
  int32_t lateResult = -1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  setOffWaitSleeper([&](uint32_t ms) {
    // A count that is never given back would hold OFF for ever: fail and free it.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the opens in progress never drained";
      while (opensInProgress() > 0) releaseOpenInProgress();
    }
    bool firstStep = false;
    {
      std::lock_guard<std::mutex> hold(stepsLock);
      steps.push_back(ms);
      firstStep = steps.size() == 1;
    }
    if (firstStep) {
      // OFF has set "turning off": an open now must not reach the engine.
      InterceptedRequest late(0, 0, std::vector<uint8_t>(64), 64);
      std::thread lateOpener([&] { lateResult = handleFileOpened(late.block()); });
      lateOpener.join();
      released.raise();
    }
    std::this_thread::yield();
  });

  InterceptedRequest command(42, -1, commandBytes('B'), 2);
  EXPECT_EQ(handleBackupOff(command.block()), 0);
  opener.join();

  EXPECT_EQ(command.data()[0], '2');
  EXPECT_EQ(lateResult, 2);
  {
    std::lock_guard<std::mutex> hold(stepsLock);
    ASSERT_FALSE(steps.empty());
    for (uint32_t ms : steps) EXPECT_EQ(ms, 100u);
  }
  // One name query and one start, both the first open's; the end names its file.
  size_t nameQueries = 0;
  for (const sweh::testing::HostCall& call : host_.calls(vcde::hook::HOOK_EXECUTE_REQUEST)) {
    if (call.op == 65) ++nameQueries;
  }
  EXPECT_EQ(nameQueries, 1u);
  EXPECT_EQ(coCalls(host_, 4).size(), 1u);
  const std::vector<sweh::testing::HostCall> ends = coCalls(host_, 6);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NE(dataText(ends[0]).find("A.DAT"), std::string::npos) << dataText(ends[0]);
  EXPECT_NE(dataText(ends[0]).find("B.DAT"), std::string::npos) << dataText(ends[0]);
  EXPECT_TRUE(table().empty());
  EXPECT_EQ(dfl(), "<none>");
  EXPECT_EQ(opensInProgress(), 0);
}

}  // namespace
