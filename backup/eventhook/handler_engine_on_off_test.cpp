// Backup mode on and off through the backup API, with the handler in the engine: a
// held file goes into continuous operation, its data file stays as it was on disk
// while the changes collect in the delta, a file opened meanwhile joins, and OFF rolls
// every change in.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/installed_handler.h"
#include "platform/vcde/ctl/test_records.h"

namespace sweh::testing {
namespace {

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kB[] = "C:\\DATA\\B.DAT";

// What `vcdectl read` shows after `insert n --seed 1` and `update m --seed 2` on an
// empty file of 32-byte records.
std::string insertedAndUpdated(uint32_t inserted, uint32_t updated) {
  // Record i starts as 32 bytes made from seed 1, then the first `updated` ones are refilled from
  // seed 2. For (100, 10), records 0 to 9 carry seed 2 and 10 to 99 seed 1. `updated` must not
  // exceed `inserted`, or records[i] runs past the end.
  std::vector<std::vector<uint8_t>> records;
  for (uint32_t i = 0; i < inserted; ++i) records.push_back(vcde::ctl::makeRecord(1, i, 32));
  for (uint32_t i = 0; i < updated; ++i) vcde::ctl::refillRecord(records[i], 2, i);
  return "records=" + std::to_string(inserted) + " sha256=" + vcde::ctl::digestOfRecords(records);
}

class HandlerEngineOnOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(handler_.start()) << handler_.engine().log();
    handler_.createFile(kA);
    handler_.createFile(kB);
  }

  InstalledHandler handler_;
};

TEST_F(HandlerEngineOnOffTest, OnProtectsTheHeldFileAndOffRollsEveryChangeIn) {
  // Held through a pointer so that the test can close the file before it stops the engine, ahead
  // of the end of the scope.
  auto heldA = std::make_unique<HeldFile>(kA);
  ASSERT_TRUE(heldA->held());
  // Taken before ON as the baseline: the digest must still match after the writes and must differ
  // once OFF has rolled them in.
  const std::string beforeOn = handler_.digestOnDisk(kA);

  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  // The index is kept so that the later searches begin after it, which proves the order of the
  // entries: ON, then B's opening, then OFF.
  const int on = handler_.findEntry('I', "Stashwell is now ON for these files: ");
  ASSERT_GE(on, 0);
  EXPECT_TRUE(listsFile(handler_.log()[on], kA)) << handler_.log()[on].text;
  EXPECT_EQ(handler_.dfl(), std::string(kA) + "\n");
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{kA});
  EXPECT_EQ(handler_.status(), BACKUP_ON);

  ASSERT_EQ(handler_.vcdectl({"insert", kA, "100", "--seed", "1"}), 0) << handler_.out();
  ASSERT_EQ(handler_.vcdectl({"update", kA, "10", "--seed", "2"}), 0) << handler_.out();
  EXPECT_EQ(handler_.digestOnDisk(kA), beforeOn) << "the data file stays as it was while backup mode is on";
  // The digest above looks at the data file itself, while this read goes through the engine and so
  // must include the changes held in the delta.
  EXPECT_EQ(handler_.readRecords(kA), insertedAndUpdated(100, 10)) << "clients see their changes";

  // B was not held at ON and so was not listed then; opening it now must add it behind A in
  // "dfl.txt".
  auto heldB = std::make_unique<HeldFile>(kB);
  ASSERT_TRUE(heldB->held());
  const int opened = handler_.findEntry('I', "Stashwell is now ON for this file: ", on + 1);
  ASSERT_GE(opened, 0);
  EXPECT_TRUE(listsFile(handler_.log()[opened], kB)) << handler_.log()[opened].text;
  EXPECT_EQ(handler_.dfl(), std::string(kA) + "\n" + kB + "\n");
  EXPECT_EQ(handler_.continuous(), (std::set<std::string>{kA, kB}));

  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);
  const int off = handler_.findEntry('I', "Stashwell is now OFF for these files: ", opened + 1);
  ASSERT_GE(off, 0);
  EXPECT_TRUE(listsFile(handler_.log()[off], kA) && listsFile(handler_.log()[off], kB)) << handler_.log()[off].text;
  // A different digest shows only that the file changed; the read after the restart checks the
  // contents.
  EXPECT_NE(handler_.digestOnDisk(kA), beforeOn) << "the changes were rolled in";
  EXPECT_FALSE(handler_.deltaExists(kA));
  EXPECT_FALSE(handler_.deltaExists(kB));
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  EXPECT_EQ(handler_.dfl(), "<none>");
  EXPECT_EQ(handler_.status(), BACKUP_OFF);

  // Both files are closed before the engine stops. The delta is already gone, so what the
  // restarted engine reads must come from the data file.
  heldA.reset();
  heldB.reset();
  handler_.stop();
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  EXPECT_EQ(handler_.readRecords(kA), insertedAndUpdated(100, 10)) << "every record is in the data file";
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
}

TEST_F(HandlerEngineOnOffTest, OnWithNoFileOpenAndOffAgain) {
  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  // With no file held, the entry is the short form that ends in a period and names no files.
  EXPECT_GE(handler_.findEntry('I', "Stashwell is now ON."), 0);
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  EXPECT_EQ(handler_.setOn(), BACKUP_ON) << "on while on changes nothing";
  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);
  EXPECT_GE(handler_.findEntry('I', "Stashwell is now OFF."), 0);
  EXPECT_EQ(handler_.setOff(), BACKUP_OFF) << "off while off changes nothing";
  EXPECT_EQ(handler_.dfl(), "<none>");
}

}  // namespace
}  // namespace sweh::testing
