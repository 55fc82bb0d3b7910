// The handler's log entry point in a test root laid out as installed: the first
// entry's layout, continuation lines, the roll at the handler's limit, a log folder
// that is missing or a file, and the texts in English and Japanese.
#include "backup/eventhook/eh_logger.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include "backup/eventhook/sw_registry.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/host_files.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vqwin::testing::host_exists;
using vqwin::testing::read_file;
using vqwin::testing::write_file;

// Sets or clears an environment variable for the test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A line "<level>  <thread id><blanks><time>   <text>\r\n" taken apart.
struct EntryLine {
  std::string thread;
  size_t threadColumn = 0;  // the identifier and its blanks
  std::string time;
};

std::optional<EntryLine> entryLine(const std::string& line, char level, const std::string& text) {
  const std::string end = "   " + text + "\r\n";
  if (line.size() < 3 + end.size() || line[0] != level || line.compare(1, 2, "  ") != 0 || !line.ends_with(end)) {
    return std::nullopt;
  }
  EntryLine entry;
  const size_t digits = line.find_first_not_of("0123456789", 3);
  const size_t time = line.find_first_not_of(' ', digits);
  const size_t timeEnd = line.size() - end.size();
  if (digits == 3 || line[digits] != ' ' || time >= timeEnd || line[timeEnd - 1] == ' ') return std::nullopt;
  entry.thread = line.substr(3, digits - 3);
  entry.threadColumn = time - 3;
  entry.time = line.substr(time, timeEnd - time);
  return entry;
}

void setLogsPath(const std::u16string& path) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey, u"LogsPath", VQ_REG_TEXT, path.c_str(),
                               static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t))),
            0);
}

class CEHLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { CEHLogger::release(); }
  void TearDown() override { CEHLogger::release(); }

  std::string logFile(const std::string& name = "swevent.log") const { return root_.logsFolder() + "/" + name; }
  std::string content() const { return read_file(logFile()); }

  sweh::testing::HandlerRoot root_;
};

// Whether `text` reads whole as the short date, a blank and the time (%x %X) of the
// user's LC_TIME, or of "C" when that locale is not on the machine, within a minute
// of `now`.
bool isLocalTimeText(const std::string& text, std::time_t now) {
  locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
  locale_t times = user ? user : newlocale(LC_TIME_MASK, "C", nullptr);
  const locale_t previous = uselocale(times);
  std::tm parsed{};
  const char* end = strptime(text.c_str(), "%x %X", &parsed);
  uselocale(previous);
  freelocale(times);
  if (end == nullptr || *end != '\0') return false;
  parsed.tm_isdst = -1;
  // A two-digit year, if the locale's date has one, is read into this century.
  return std::abs(std::difftime(std::mktime(&parsed), now)) <= 60;
}

TEST_F(CEHLoggerTest, FirstEntryHasTheLayout) {
  CEHLogger::getInstance()->log(CEHLogger::kInformation, vq::String(u"abc"));
  const std::string line = content();
  std::optional<EntryLine> entry = entryLine(line, 'I', "abc");
  ASSERT_TRUE(entry) << line;
  EXPECT_EQ(entry->thread, std::to_string(gettid()));
  EXPECT_GE(entry->threadColumn, entry->thread.size() + 2);
  EXPECT_GE(entry->threadColumn, 6u);
  EXPECT_TRUE(isLocalTimeText(entry->time, std::time(nullptr))) << entry->time;
}

TEST_F(CEHLoggerTest, ASecondTextLineIsIndentedTwoPastTheTextColumn) {
  CEHLogger::getInstance()->log(CEHLogger::kError, vq::String(u"one\ntwo"));
  const std::string text = content();
  const size_t feed = text.find('\n');
  ASSERT_NE(feed, std::string::npos) << text;
  const std::string first = text.substr(0, feed);
  ASSERT_EQ(first.substr(0, 3), "E  ");
  ASSERT_EQ(first.substr(first.size() - 3), "one");
  const size_t textColumn = first.size() - 3;
  EXPECT_EQ(text.substr(feed + 1), std::string(textColumn + 2, ' ') + "two\r\n");
}

TEST_F(CEHLoggerTest, ALogOfTheLimitLessOneLineRollsBeforeTheFirstEntry) {
  write_file(logFile(), "");
  std::filesystem::resize_file(logFile(), 52428700);
  CEHLogger::getInstance()->log(CEHLogger::kInformation, vq::String(u"first"));
  EXPECT_EQ(std::filesystem::file_size(logFile("swevent.lo1")), 52428700u);
  EXPECT_TRUE(entryLine(content(), 'I', "first")) << content();
}

TEST_F(CEHLoggerTest, WithoutLogsPathNothingIsWrittenAndEachCallTriesAgain) {
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE, kInstallInfoKey, u"LogsPath"), 0);
  vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
  logger->init();
  logger->log(CEHLogger::kInformation, vq::String(u"lost"));
  EXPECT_EQ(std::u16string(logger->getText(vq::String(u"STR_BACKUPON")).getData()), u"");
  EXPECT_TRUE(std::filesystem::is_empty(root_.logsFolder()));

  setLogsPath(u"C:\\SW\\LOGS");
  logger->log(CEHLogger::kInformation, vq::String(u"kept"));
  EXPECT_TRUE(entryLine(content(), 'I', "kept")) << content();
  EXPECT_EQ(std::u16string(logger->getText(vq::String(u"STR_BACKUPON")).getData()), u"Stashwell is now ON.");
}

TEST_F(CEHLoggerTest, ALogsPathThatIsAFileOrMissingLeavesTheLogSilent) {
  write_file(root_.logsFolder() + "/plain", "x");
  for (const char16_t* path : {u"C:\\SW\\LOGS\\plain", u"C:\\SW\\NOWHERE"}) {
    SCOPED_TRACE(vq::String(path).getBytes());
    setLogsPath(path);
    CEHLogger::getInstance()->log(CEHLogger::kError, vq::String(u"lost"));
    CEHLogger::release();
  }
  EXPECT_EQ(read_file(root_.logsFolder() + "/plain"), "x");
  EXPECT_FALSE(host_exists(logFile()));
  EXPECT_FALSE(host_exists(root_.root().drive_c() + "/SW/NOWHERE"));
}

TEST_F(CEHLoggerTest, TextsComeFromTheHandlersMessageSet) {
  vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
  EXPECT_EQ(std::u16string(logger->getText(vq::String(u"STR_BACKUPOFF")).getData()), u"Stashwell is now OFF.");
  EXPECT_EQ(std::u16string(logger->getText(vq::String(u"STR_NO_SUCH_KEY")).getData()), u"");
}

TEST_F(CEHLoggerTest, UnderAJapaneseLocaleTheTextsAreJapaneseInUtf8WithoutByteOrderMark) {
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "ja_JP.UTF-8");
  vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
  vq::String text = logger->getText(vq::String(u"STR_BACKUPON"));
  EXPECT_EQ(std::u16string(text.getData()), u"Stashwell は現在オンになっています。");
  logger->log(CEHLogger::kInformation, text);
  const std::string written = content();
  EXPECT_EQ(written.substr(0, 3), "I  ");
  const std::string utf8 = "Stashwell \xE3\x81\xAF\xE7\x8F\xBE\xE5\x9C\xA8\xE3\x82\xAA\xE3\x83\xB3\xE3\x81\xAB\xE3\x81\xAA"
                           "\xE3\x81\xA3\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\r\n";
  ASSERT_GE(written.size(), utf8.size());
  EXPECT_EQ(written.substr(written.size() - utf8.size()), utf8);
}

}  // namespace
