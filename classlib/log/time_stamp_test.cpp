// Time stamps: the clock they read, their texts in the user's time locale (by pattern
// for now, exactly for a given time) and their decimal form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "classlib/log/time_stamp.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_time.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::log {
namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

std::string utf8(const String& text) { return std::string(text.getBytes(u"UTF-8")); }

// Tuesday, 5 March 2024, 17:08:09.006.
constexpr VQTimeRecord kTuesday = {2024, 3, 2, 5, 17, 8, 9, 6};

// Sets the locale variables for one test and puts the old values back.
class TimeLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (m_saved[i])
        setenv(kNames[i], m_saved[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  static void set(const char* name, const char* value) { setenv(name, value, 1); }

  static constexpr const char* kNames[] = {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"};
  std::vector<std::optional<std::string>> m_saved;
};

TEST_F(TimeLocaleTest, TheCForms) {
  Reference<TimeStamp> stamp(new TimeStamp(kTuesday));
  EXPECT_EQ(utf8(stamp->format(false)), "03/05/24 17:08:09");
  EXPECT_EQ(utf8(stamp->format(true)), "Tuesday, March 5, 2024 17:08:09");
  EXPECT_EQ(utf8(stamp->toString()), "03/05/24 17:08:09");
}

TEST_F(TimeLocaleTest, ALocaleThatIsNotOnTheMachineGivesTheCForms) {
  Reference<TimeStamp> stamp(new TimeStamp(kTuesday));
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    SCOPED_TRACE(name);
    set(name, "xx_YY.UTF-8");
    EXPECT_EQ(utf8(stamp->format(false)), "03/05/24 17:08:09");
    EXPECT_EQ(utf8(stamp->format(true)), "Tuesday, March 5, 2024 17:08:09");
    unsetenv(name);
  }
}

TEST_F(TimeLocaleTest, NowMatchesTheShortAndLongPatterns) {
  set("LC_TIME", "C.UTF-8");
  Reference<TimeStamp> stamp(new TimeStamp(true));
  EXPECT_TRUE(std::regex_match(utf8(stamp->format(false)), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << utf8(stamp->format(false));
  EXPECT_TRUE(std::regex_match(utf8(stamp->format(true)),
                               std::regex(R"([A-Z][a-z]+day, [A-Z][a-z]+ \d{1,2}, \d{4} \d\d:\d\d:\d\d)")))
      << utf8(stamp->format(true));
}

// The user's time locale decides the names and the order, and LC_ALL comes before
// LC_TIME, which comes before LANG. The machine has only the C locales, so the test
// compiles a German one into its own folder (skipped where the locale sources are
// missing) and formats in a child process: the C library leaks a little with every
// locale it loads from LOCPATH, and the child ends without the leak check.
TEST_F(TimeLocaleTest, TheUsersTimeLocaleGivesItsOwnForms) {
  vqwin::testing::TempRoot root;
  std::string folder = root.path() + "/locales";
  std::filesystem::create_directories(folder);
  vqwin::testing::HostChild compile("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"},
                                    root.path() + "/out.txt", root.path() + "/err.txt");
  if (!compile.started() || compile.wait() != 0) GTEST_SKIP() << "no German locale can be compiled here";

  vqwin::testing::HostChild formatting([&] {
    set("LOCPATH", folder.c_str());
    Reference<TimeStamp> stamp(new TimeStamp(kTuesday));
    int failed = 0;
    auto expect = [&](bool longDate, const std::string& wanted) {
      std::string got = utf8(stamp->format(longDate));
      if (got != wanted) {
        std::fprintf(stderr, "got \"%s\", wanted \"%s\"\n", got.c_str(), wanted.c_str());
        ++failed;
      }
    };
    set("LANG", "de_DE.UTF-8");
    expect(false, "05.03.2024 17:08:09");
    expect(true, "Dienstag, M\xC3\xA4rz 5, 2024 17:08:09");
    set("LC_TIME", "C");
    expect(false, "03/05/24 17:08:09");  // LC_TIME before LANG
    set("LC_ALL", "de_DE.UTF-8");
    expect(false, "05.03.2024 17:08:09");  // LC_ALL before LC_TIME
    return failed;
  });
  EXPECT_EQ(formatting.wait(), 0) << "texts that differ (on standard error)";
}

TEST(TimeStamp, AFieldOutOfRangeCannotBeFormatted) {
  const VQTimeRecord bad[] = {
      {2024, 0, 2, 5, 17, 8, 9, 6},  {2024, 13, 2, 5, 17, 8, 9, 6}, {2024, 3, 7, 5, 17, 8, 9, 6},
      {2024, 3, 2, 0, 17, 8, 9, 6},  {2024, 3, 2, 32, 17, 8, 9, 6}, {2024, 3, 2, 5, 24, 8, 9, 6},
      {2024, 3, 2, 5, 17, 60, 9, 6}, {2024, 3, 2, 5, 17, 8, 60, 6}, {2024, 3, 2, 5, 17, 8, 9, 1000},
  };
  for (const VQTimeRecord& time : bad) {
    Reference<TimeStamp> stamp(new TimeStamp(time));
    try {
      stamp->format(false);
      ADD_FAILURE() << "formatted " << utf8(stamp->toDecimalString());
    } catch (const ResultException& e) {
      EXPECT_EQ(e.getResult(), VQResultFromNative(ERROR_INVALID_PARAMETER));
    }
  }
}

TEST(TimeStamp, DecimalStringKeepsThreeDigitsOfMilliseconds) {
  struct Case {
    VQTimeRecord time;
    const char* text;
  };
  const Case cases[] = {
      {kTuesday, "20240305170809.006"},
      {{2024, 3, 2, 5, 17, 8, 9, 0}, "20240305170809.000"},
      {{2024, 3, 2, 5, 17, 8, 9, 60}, "20240305170809.060"},
      {{2024, 3, 2, 5, 17, 8, 9, 999}, "20240305170809.999"},
      {{1999, 12, 5, 31, 23, 59, 59, 123}, "19991231235959.123"},
      {{2000, 1, 6, 1, 0, 0, 0, 1}, "20000101000000.001"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(Reference<TimeStamp>(new TimeStamp(c.time))->toDecimalString()), c.text);
}

TEST(TimeStamp, ReadsTheLocalOrTheUniversalClock) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "universal");
    VQTimeRecord before{}, after{};
    ASSERT_EQ(local ? VQTimeGetLocal(&before) : VQTimeGetSystem(&before), 0);
    Reference<TimeStamp> stamp(new TimeStamp(local));
    ASSERT_EQ(local ? VQTimeGetLocal(&after) : VQTimeGetSystem(&after), 0);
    std::string low = utf8(Reference<TimeStamp>(new TimeStamp(before))->toDecimalString());
    std::string high = utf8(Reference<TimeStamp>(new TimeStamp(after))->toDecimalString());
    std::string got = utf8(stamp->toDecimalString());
    EXPECT_LE(low, got);
    EXPECT_LE(got, high);
  }
}

}  // namespace
}  // namespace vq::log
