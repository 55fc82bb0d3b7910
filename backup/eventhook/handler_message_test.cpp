// A handler message as one log entry: its text with the arguments in place, at the
// level asked, in a test root laid out as installed; a key without text logs an
// empty entry rather than failing.
#include "backup/eventhook/handler_message.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class HandlerMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { CEHLogger::release(); }
  void TearDown() override { CEHLogger::release(); }

  std::string log() const { return vqwin::testing::read_file(root_.logsFolder() + "/swevent.log"); }

  sweh::testing::HandlerRoot root_;
};

TEST_F(HandlerMessageTest, LogsTheTextWithItsArgumentsAtTheLevel) {
  logHandlerMessage(CEHLogger::kError, u"STR_VCDE_ERROR", {u"22"});
  logHandlerMessage(CEHLogger::kInformation, u"STR_BACKUPOFF_FILES", {u"\"C:\\A.DAT\""});
  const std::string text = log();
  const size_t feed = text.find('\n');
  ASSERT_NE(feed, std::string::npos) << text;
  const std::string first = text.substr(0, feed + 1);
  const std::string second = text.substr(feed + 1);
  EXPECT_TRUE(first.starts_with("E  ") && first.ends_with("   Vaultcore status 22 returned.\r\n")) << text;
  EXPECT_TRUE(second.starts_with("I  ") &&
              second.ends_with("   Stashwell is now OFF for these files: \"C:\\A.DAT\"\r\n"))
      << text;
}

TEST_F(HandlerMessageTest, AKeyWithoutTextLogsAnEmptyEntry) {
  logHandlerMessage(CEHLogger::kInformation, u"STR_NO_SUCH_MESSAGE", {u"x"});
  const std::string text = log();
  EXPECT_TRUE(text.starts_with("I  ") && text.ends_with("   \r\n") && text.find('\n') == text.size() - 1) << text;
}

}  // namespace
