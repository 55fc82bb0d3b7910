// An engine that dies in backup mode, with the handler in it: "dfl.txt" and the delta
// survive a kill -9, the next start rolls the delta in through the handler's own
// opens while the API is told busy, and afterwards nothing is lost. A listed file
// that is gone stays in "dfl.txt"; an engine stopped or killed during the roll-in
// starts it again the next time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/installed_handler.h"

namespace sweh::testing {
namespace {

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kGone[] = "C:\\DATA\\GONE.DAT";
const std::string kRolledInA = std::string("Stashwell rolled in ") + kA + ".";
constexpr char kRollInDelay[] = "VCDE_ROLLIN_DELAY_MS";

class HandlerEngineRollInTest : public ::testing::Test {
 protected:
  // A in backup mode with 50 records written, then the engine killed.
  void SetUp() override {
    ASSERT_TRUE(handler_.start()) << handler_.engine().log();
    handler_.createFile(kA);
    beforeOn_ = handler_.digestOnDisk(kA);
    {
      HeldFile heldA(kA);
      ASSERT_TRUE(heldA.held());
      ASSERT_EQ(handler_.setOn(), BACKUP_ON);
      ASSERT_EQ(handler_.vcdectl({"insert", kA, "50", "--seed", "1"}), 0) << handler_.out();
      records_ = handler_.readRecords(kA);
    }
    handler_.kill();
    ASSERT_EQ(handler_.dfl(), std::string(kA) + "\n");
    ASSERT_TRUE(handler_.deltaExists(kA));
    ASSERT_EQ(handler_.digestOnDisk(kA), beforeOn_) << "the data file is as it was before ON";
    restartAt_ = int(handler_.log().size());
  }

  // After a roll-in: no list, no delta, off, every record there.
  void expectRolledIn() {
    ASSERT_GE(handler_.waitForEntry('I', kRolledInA, restartAt_), 0) << handler_.engine().log();
    EXPECT_TRUE(handler_.waitForStatus(BACKUP_OFF));
    EXPECT_FALSE(handler_.deltaExists(kA));
    EXPECT_NE(handler_.digestOnDisk(kA), beforeOn_);
    EXPECT_EQ(handler_.readRecords(kA), records_);
  }

  InstalledHandler handler_;
  std::string beforeOn_;
  std::string records_;  // what vcdectl read showed before the kill
  int restartAt_ = 0;    // the first log entry after the kill
};

TEST_F(HandlerEngineRollInTest, TheNextStartRollsTheDeltaInWhileTheApiIsToldBusy) {
  ASSERT_TRUE(handler_.start({{kRollInDelay, "2500"}})) << handler_.engine().log();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(handler_.status(), BACKUP_BUSY);
  EXPECT_EQ(handler_.setOn(), BACKUP_BUSY);

  const int recovery =
      handler_.findEntry('I', "Event handler is in recovery state from Velqor KORDB engine restart.", restartAt_);
  ASSERT_GE(recovery, 0);
  const int listed = handler_.waitForEntry(
      'I',
      "Stashwell had the following files in continuous operation when the database engine was restarted. Stashwell "
      "will now open and close the files to roll in their delta files: ",
      recovery + 1);
  ASSERT_GE(listed, 0);
  EXPECT_TRUE(listsFile(handler_.log()[listed], kA)) << handler_.log()[listed].text;
  // The engine's delay and one poll interval after it, with room to spare.
  const int rolledIn = handler_.waitForEntry('I', kRolledInA, listed + 1);
  ASSERT_GE(rolledIn, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  expectRolledIn();
  EXPECT_EQ(handler_.dfl(), "<none>");
}

TEST_F(HandlerEngineRollInTest, AListedFileThatIsGoneStaysInTheListAndTheOthersRollIn) {
  handler_.writeDfl(handler_.dfl() + kGone + "\n");
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  EXPECT_GE(handler_.waitForEntry('E',
                                  std::string("Stashwell received status 12 when attempting to open file ") + kGone +
                                      " to roll in delta file.",
                                  restartAt_),
            0);
  expectRolledIn();
  EXPECT_EQ(handler_.dfl(), std::string(kGone) + "\n");
}

// The engine ends while the roll-in waits for the engine's own delay.
struct EndRow {
  const char* name;
  bool kill;
};

void PrintTo(const EndRow& row, std::ostream* out) { *out << row.name; }

class HandlerEngineRollInEndTest : public HandlerEngineRollInTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(HandlerEngineRollInEndTest, AnEngineEndedDuringTheRollInRollsInAgainAtTheNextStart) {
  ASSERT_TRUE(handler_.start({{kRollInDelay, "60000"}})) << handler_.engine().log();
  ASSERT_GE(handler_.waitForEntry('I', "Stashwell will now open and close the files", restartAt_), 0);
  ASSERT_EQ(handler_.status(), BACKUP_BUSY);
  if (GetParam().kill) {
    handler_.kill();
  } else {
    EXPECT_EQ(handler_.stop(), 0) << "a clean exit, no sanitizer report:\n" << handler_.engine().log();
  }
  EXPECT_EQ(handler_.dfl(), std::string(kA) + "\n");
  EXPECT_TRUE(handler_.deltaExists(kA));
  EXPECT_EQ(handler_.findEntry('I', kRolledInA, restartAt_), -1);

  restartAt_ = int(handler_.log().size());
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  expectRolledIn();
  EXPECT_EQ(handler_.dfl(), "<none>");
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerEngineRollInEndTest,
                         ::testing::Values(EndRow{"Stopped", false}, EndRow{"Killed", true}),
                         [](const ::testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sweh::testing
