// What the handler in the engine makes of refusals and of other clients: a file the
// engine cannot put into continuous operation, an engine without continuous operation,
// other clients starting or ending it while backup mode is on or off.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/installed_handler.h"

namespace sweh::testing {
namespace {

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kB[] = "C:\\DATA\\B.DAT";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

class HandlerEngineFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(handler_.start(environment())) << handler_.engine().log();
    handler_.createFile(kA);
    handler_.createFile(kB);
  }
  virtual EngineEnvironment environment() const { return {}; }

  // `vcdectl raw 42 <key>` from another client, naming `path` with 9 bytes of room:
  // the engine's status.
  std::string otherClient(int key, const std::string& path) {
    const std::string text = quoted(path);
    handler_.vcdectl({"raw", "42", std::to_string(key), "--text", text, "--datalen", std::to_string(text.size() + 9)});
    return handler_.out().substr(0, handler_.out().find(' '));
  }

  InstalledHandler handler_;
};

TEST_F(HandlerEngineFailuresTest, AFileThatFailsUndoesTheWholeOn) {
  HeldFile heldA(kA);
  HeldFile heldB(kB);
  ASSERT_TRUE(heldA.held() && heldB.held());
  ASSERT_EQ(handler_.vcdectl({"fault", "start", kB, "2"}), 0) << handler_.out();

  EXPECT_EQ(handler_.setOn(), BACKUP_ERROR);
  const int failed = handler_.findEntry('E', "Stashwell is unable to complete the ON request for the file: ");
  ASSERT_GE(failed, 0);
  EXPECT_NE(handler_.log()[failed].text.find(quoted(kB) + " (Status 2)"), std::string::npos)
      << handler_.log()[failed].text;
  const int ended = handler_.findEntry('I', "Stashwell is now OFF for these files: ", failed + 1);
  ASSERT_GE(ended, 0);
  EXPECT_TRUE(listsFile(handler_.log()[ended], kA)) << handler_.log()[ended].text;
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  EXPECT_EQ(handler_.dfl(), "<none>");
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
}

TEST_F(HandlerEngineFailuresTest, AFileOpenedWhileOnWhoseDeltaExistsMakesTheStatusOnWithErrors) {
  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  ASSERT_EQ(handler_.vcdectl({"fault", "start", kB, "59"}), 0) << handler_.out();
  HeldFile heldB(kB);
  ASSERT_TRUE(heldB.held());
  const int failed = handler_.findEntry('E', "Stashwell is unable to complete the ON request for the file: ");
  ASSERT_GE(failed, 0);
  EXPECT_NE(handler_.log()[failed].text.find(quoted(kB) + " (Status 59). Delta file already exists in the directory."),
            std::string::npos)
      << handler_.log()[failed].text;
  EXPECT_EQ(handler_.status(), BACKUP_ON_WITH_ERRORS);
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);
  EXPECT_EQ(handler_.status(), BACKUP_OFF) << "OFF clears the error";
}

// Another client's start of continuous operation: refused while backup mode is on,
// handed on and logged while it is off.
TEST_F(HandlerEngineFailuresTest, AnotherClientsStartIsRefusedWhileOnAndLoggedWhileOff) {
  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  EXPECT_EQ(otherClient(0, kB), "status=88");
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);

  EXPECT_EQ(otherClient(0, kB), "status=0");
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{kB});
  const int started =
      handler_.findEntry('I', "Continuous operation started by a process other than Stashwell for these files: ");
  ASSERT_GE(started, 0);
  EXPECT_TRUE(listsFile(handler_.log()[started], kB)) << handler_.log()[started].text;
  EXPECT_EQ(handler_.dfl(), "<none>") << "the handler does not take the file over";
}

// Ending a file that is not in continuous operation answers 88 (D18): a file another
// client took out while on fails the next OFF and stays listed.
TEST_F(HandlerEngineFailuresTest, AFileAnotherClientEndedWhileOnFailsTheNextOffAndStaysListed) {
  HeldFile heldA(kA);
  ASSERT_TRUE(heldA.held());
  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  EXPECT_EQ(otherClient(2, kA), "status=0");
  const int ended =
      handler_.findEntry('I', "Continuous operation ended by a process other than Stashwell for these files: ");
  ASSERT_GE(ended, 0);
  EXPECT_TRUE(listsFile(handler_.log()[ended], kA)) << handler_.log()[ended].text;
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});

  EXPECT_EQ(handler_.setOff(), BACKUP_ERROR);
  EXPECT_GE(handler_.findEntry('E', "Stashwell is unable to complete the OFF request for these files: ", ended + 1), 0);
  EXPECT_EQ(handler_.dfl(), std::string(kA) + "\n");
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
}

class HandlerEngineWithoutContinuousOperationTest : public HandlerEngineFailuresTest {
 protected:
  EngineEnvironment environment() const override { return {{"VCDE_CO_SUPPORT", "0"}}; }
};

TEST_F(HandlerEngineWithoutContinuousOperationTest, OnIsAnInstallError) {
  HeldFile heldA(kA);
  ASSERT_TRUE(heldA.held());
  EXPECT_EQ(handler_.setOn(), BACKUP_INSTALL_ERROR);
  EXPECT_GE(handler_.findEntry('E',
                               "Unable to process the Stashwell ON request. You may have an incompatible "
                               "Vaultcore. Reinstall your Stashwell software."),
            0);
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
  EXPECT_EQ(handler_.dfl(), "<none>");
}

}  // namespace
}  // namespace sweh::testing
