/*
 * Checks the message texts, the error answers of FormatMessageW and the choice of language from
 * the environment. Every test runs in the LocaleTest fixture, which clears the locale variables
 * first, so the results do not depend on the machine's own settings. Most texts are fetched
 * through Format, which wraps the call with a buffer large enough for any of them.
 */
#include "platform/win32/system_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32/utf.h"

namespace {

// The same numbers as the table in system_messages.cpp. A text added there is covered by these
// tests once its number is added here too.
constexpr DWORD kNumbers[] = {2, 5, 6, 21, 31, 50, 317, 1052, 1056, 1058, 1060, 1061, 1062, 1450};

// Sets the three locale variables for one test and puts them back.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // The value is copied before the variable is removed, since the pointer from getenv need not
      // survive a change to the environment. An empty optional records "unset", which TearDown
      // restores differently from an empty value.
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(kNames[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  // In order of precedence; the values array in the language test relies on this order.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

std::u16string Format(DWORD number, DWORD language) {
  WCHAR buffer[256];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, number,
                                      language, buffer, 256, nullptr);
  // A failed call returns length 0, so the result is an empty string and the unfilled buffer is
  // not read.
  return std::u16string(buffer, length);
}

TEST_F(LocaleTest, EveryNumberHasBothLanguagesEndingCrLf) {
  for (DWORD number : kNumbers) {
    for (DWORD language : {1033u, 1041u}) {
      const std::u16string text = Format(number, language);
      // At least one character before the CR LF. It also keeps size() - 2 below from wrapping on
      // an empty text.
      ASSERT_GE(text.size(), 3u) << number << " in " << language;
      EXPECT_TRUE(text.ends_with(u"\r\n")) << number;
      // The first CR is the one in the final pair, so the text is a single line.
      EXPECT_EQ(text.find(u'\r'), text.size() - 2) << number;
    }
    // Catches a number whose two columns hold the same text.
    EXPECT_NE(Format(number, 1033), Format(number, 1041)) << number;
  }
  EXPECT_EQ(Format(1060, 1033), u"The service is not installed.\r\n");
  EXPECT_EQ(Format(21, 1033), u"The machine is not running.\r\n");
  EXPECT_EQ(Format(1060, 2052), Format(1060, 1033)) << "another id answers as English";
}

TEST_F(LocaleTest, UnknownNumberAnswers317) {
  SetLastError(0xdeadbeef);
  WCHAR buffer[64];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 1234, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), 317u);
}

TEST_F(LocaleTest, ShortBufferAndAllocatedBuffer) {
  WCHAR small[5];
  SetLastError(0);
  // The text needs 27 units with its terminator, so 5 must be refused.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 6, 1033, small, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR* allocated = nullptr;
  // Size 0 is fine here because the function chooses the block's size; the buffer argument carries
  // the address of the pointer.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 6, 1033,
                                      reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, length), u"The handle is not valid.\r\n");
  EXPECT_EQ(allocated[length], 0);
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST_F(LocaleTest, LanguageFollowsTheLocaleOfMessages) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    LANGID expected;
  };
  // Each row gives LC_ALL, LC_MESSAGES, LANG and the expected id. The rows cover the default, each
  // variable deciding in turn, and an earlier variable overriding a later one in both directions.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 1033},
      {nullptr, nullptr, "ja_JP.UTF-8", 1041},
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", 1033},
      {"ja_JP", "en_US.UTF-8", "C", 1041},
      {"C.UTF-8", nullptr, "ja_JP.UTF-8", 1033},
      {nullptr, "ja", nullptr, 1041},
  };
  for (const Case& c : cases) {
    const char* values[3] = {c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      // A null must remove the variable, or the value set by the previous row would remain.
      if (values[i]) {
        ::setenv(kNames[i], values[i], 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
    EXPECT_EQ(GetUserDefaultLangID(), c.expected) << (c.lang ? c.lang : "-");
    EXPECT_EQ(GetSystemDefaultLangID(), c.expected);
    EXPECT_EQ(Format(6, 0), Format(6, c.expected)) << "language 0 is the user's";
  }
}

TEST_F(LocaleTest, JapaneseTextsAreValidUtf8) {
  for (DWORD number : kNumbers) {
    const auto utf8 = vqwin::to_utf8(Format(number, 1041));
    ASSERT_TRUE(utf8.has_value()) << number;
    EXPECT_TRUE(vqwin::is_valid_utf8(*utf8));
  }
}

}  // namespace
