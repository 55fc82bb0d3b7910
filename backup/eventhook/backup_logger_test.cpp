// The handler's level logger over a real file in a fresh stand-in root: the level
// names, the fields it writes, each entry on disk when log returns, and failures
// that never leave log.
#include "backup/eventhook/backup_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backup/eventhook/txt_log_writer.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vlqr::backup::CLogger;
using vqwin::testing::read_file;

class CLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vlqr::backup::TxtLogWriter::release();
    std::filesystem::create_directories(root_.drive_c() + "/LOGS");
  }
  std::string content() const { return read_file(root_.drive_c() + "/LOGS/swevent.log"); }

  vqwin::testing::TempRoot root_;
};

TEST_F(CLoggerTest, EachLevelGivesItsColumnAndAnUnlistedOneNone) {
  vq::Reference<CLogger> logger = CLogger::create(vq::String(u"C:\\LOGS\\swevent"), 0x3200000, 0, 5);
  struct Case {
    int32_t level;
    std::string start;  // what the line starts with before the thread identifier
  };
  const std::string tid = std::to_string(gettid());
  for (const Case& c : {Case{0, "I  "}, Case{10, "W  "}, Case{20, "E  "}, Case{-10, "D  "}, Case{5, ""}}) {
    SCOPED_TRACE(c.level);
    const size_t before = content().size();
    logger->log(c.level, vq::String(u"text"));
    // On disk when log returns: the file is read behind the writer's back.
    const std::string line = content().substr(before);
    const size_t prefix = c.start.size() + tid.size();
    EXPECT_EQ(line.substr(0, prefix), c.start + tid);
    // Then the padding, the time and the text.
    const std::string rest = line.substr(prefix);
    EXPECT_EQ(rest.substr(0, 2), "  ") << line;
    EXPECT_NE(rest.find_first_not_of(' '), std::string::npos) << line;
    EXPECT_TRUE(rest.ends_with("   text\r\n")) << line;
  }
}

TEST_F(CLoggerTest, TheLimitIsMadeOfItsTwoHalves) {
  // 2^32 + 50: a log of 200 bytes is far below it, so nothing rolls.
  const std::string log = root_.drive_c() + "/LOGS/swevent.log";
  vqwin::testing::write_file(log, std::string(200, 'x'));
  { vq::Reference<CLogger> logger = CLogger::create(vq::String(u"C:\\LOGS\\swevent"), 50, 1, 5); }
  EXPECT_FALSE(vqwin::testing::host_exists(root_.drive_c() + "/LOGS/swevent.lo1"));
  { vq::Reference<CLogger> logger = CLogger::create(vq::String(u"C:\\LOGS\\swevent"), 250, 0, 5); }
  EXPECT_TRUE(vqwin::testing::host_exists(root_.drive_c() + "/LOGS/swevent.lo1"));
}

TEST_F(CLoggerTest, CreateRaisesAndLogSwallows) {
  EXPECT_THROW(CLogger::create(vq::String(u"C:\\MISSING\\swevent"), 0x3200000, 0, 5), vq::ResultException);
  // A roll that cannot finish fails inside log, which returns normally.
  vq::Reference<CLogger> logger = CLogger::create(vq::String(u"C:\\LOGS\\swevent"), 400, 0, 5);
  const std::string folder = root_.drive_c() + "/LOGS/";
  vqwin::testing::write_file(folder + "swevent.lo4", "4");
  vqwin::testing::write_file(folder + "swevent.lo5", "5");
  ASSERT_EQ(chmod((folder + "swevent.lo5").c_str(), 0400), 0);
  for (int i = 0; i < 20; ++i) logger->log(0, vq::String(u"a line of some length to fill the log"));
  EXPECT_EQ(read_file(folder + "swevent.lo4"), "4");
  EXPECT_LE(content().size(), 400u);
}

}  // namespace
