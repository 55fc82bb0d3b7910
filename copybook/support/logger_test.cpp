// CLogger: the time stamp and line form, emptying on the first line of a process and
// appending afterwards, and a missing folder that drops a line without giving up.
#include "copybook/support/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"

namespace copybook::testing {
namespace {

// The variable exists only so that the registration runs during static initialization, before main
// starts the tests; googletest owns the environment and sets it up before the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

VQTimeRecord g_now;
// The logger takes its clock as a plain function address, which can carry no state, so the time to
// answer travels through g_now.
VQRESULT fixedClock(VQTimeRecord* time) {
  *time = g_now;
  return 0;
}

// Binary mode keeps line ends as they were written. A file that is not there gives an empty
// string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

class LoggerTest : public ::testing::Test {
 protected:
  // The reset comes first so that the next line logged counts as the first of a process, whatever
  // earlier tests logged. m_root is a member and so is already built: the logs folder exists by
  // now.
  void SetUp() override {
    CLogger::resetForTesting();
    CLogger::setClockForTesting(&fixedClock);
    // The third field is the day of the week counted from Sunday as 0 (9 January 2013 was a
    // Wednesday, hence 3); it does not appear in the stamp.
    g_now = {2013, 1, 3, 9, 14, 5, 7, 42};
    m_logPath = m_root.logsFolder() + "/copybookexec.log";
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  }
  // Runs before m_root is destroyed, so the logger is reset while its folder still exists.
  void TearDown() override {
    CLogger::resetForTesting();
    CLogger::setClockForTesting(nullptr);
  }

  ExecutorRoot m_root{{.installData = true, .messageBundle = false, .saxReader = false}};
  std::string m_logPath;
};

TEST_F(LoggerTest, TimeStampsWithoutLeadingZeros) {
  struct Case {
    VQTimeRecord time;
    const char16_t* stamp;
  };
  // Milliseconds are printed as a plain number: 42 gives ".42", not ".042". The second case shows
  // that zeros still print as one digit, the third the widest fields.
  const Case cases[] = {
      {{2013, 1, 3, 9, 14, 5, 7, 42}, u"9-JAN-2013 14:5:7.42"},
      {{2013, 3, 5, 1, 8, 0, 0, 0}, u"1-MAR-2013 8:0:0.0"},
      {{1999, 12, 5, 31, 23, 59, 59, 999}, u"31-DEC-1999 23:59:59.999"},
  };
  for (const Case& c : cases) {
    g_now = c.time;
    vq::String stamp;
    // The stamp is taken from the clock during this call, so g_now has to be set before it.
    CLogger::getInstance()->formatTimestamp(stamp);
    EXPECT_EQ(text(stamp), c.stamp);
  }
}

TEST_F(LoggerTest, LineIsStampBarAndText) {
  CLogger::getInstance()->log(vq::String(u"abc"));
  EXPECT_EQ(readFile(m_logPath), "9-JAN-2013 14:5:7.42 | abc\n");
}

TEST_F(LoggerTest, FirstLineOfTheProcessEmptiesLaterLinesAppend) {
  { std::ofstream(m_logPath) << "an old run's line\n"; }
  // The stream above is a temporary, closed at the end of its statement, so the old line is
  // already on disk when the logger first opens the file.
  CLogger::getInstance()->log(vq::String(u"first"));
  CLogger::getInstance()->log(vq::String(u"second"));
  // A later run in the same process sets the path again and appends.
  CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  // A placeholder in the text must come out as it stands: log does no substitution.
  CLogger::getInstance()->log(vq::String(u"{0} third"));
  EXPECT_EQ(readFile(m_logPath),
            "9-JAN-2013 14:5:7.42 | first\n9-JAN-2013 14:5:7.42 | second\n9-JAN-2013 14:5:7.42 | {0} third\n");
}

TEST_F(LoggerTest, MissingFolderDropsTheLineAndTheNextCallTriesAgain) {
  std::filesystem::remove_all(m_root.logsFolder());
  CLogger::getInstance()->log(vq::String(u"lost"));
  // The logger must not make the folder itself.
  EXPECT_FALSE(std::filesystem::exists(m_logPath));
  std::filesystem::create_directories(m_root.logsFolder());
  CLogger::getInstance()->log(vq::String(u"kept"));
  // Only the second line is there: the dropped one is not held back and written later.
  EXPECT_EQ(readFile(m_logPath), "9-JAN-2013 14:5:7.42 | kept\n");
}

TEST_F(LoggerTest, NonAsciiTextIsWrittenInTheDefaultEncoding) {
  CLogger::getInstance()->log(vq::String(u"\u00E9t\u00E9 \U0001F600"));
  // U+00E9 becomes the two bytes C3 A9, and the surrogate pair of U+1F600 the four bytes F0 9F 98
  // 80. In the literal each hex escape ends at the next character that is not a hex digit, here a
  // letter t, a space or a backslash.
  EXPECT_EQ(readFile(m_logPath), "9-JAN-2013 14:5:7.42 | \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n");
}

}  // namespace
}  // namespace copybook::testing
