/*
 * Calls the environment queries and checks both the result code and what each leaves in the
 * caller's buffer, since a refused call has to leave the empty text there. Tests that change
 * environment variables first build an EnvironmentGuard over the names they touch, and its
 * destructor puts the old values back when the test ends. Environment variables belong to the
 * whole process, so these tests must not run beside other threads that read or change them.
 */
#include "core/vq_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "platform/win32/windows.h"

namespace {

using std::u16string;

// Sets or removes environment variables for one test and puts them back afterwards.
class EnvironmentGuard {
 public:
  EnvironmentGuard(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      // Copied into a string because the pointer getenv returns may go stale at the next setenv.
      // An absent variable is kept as nullopt, apart from one that is set but empty.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~EnvironmentGuard() {
    // A variable that was absent comes out as a null pointer here, so it is removed again rather
    // than left set to nothing.
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }
  // Null removes the variable. The old value is not recorded here, so a name must be listed in a
  // live guard before it is changed.
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A failed call is reported as a test failure but still returns a readable text, because the query
// leaves a terminated empty one.
u16string locale_now() {
  char16_t buffer[40];
  EXPECT_EQ(VQGetDefaultLocale(buffer, 40), 0);
  return buffer;
}

TEST(DefaultLocaleTest, ReadsLcAllThenLcMessagesThenLangWithoutTheCodeset) {
  struct Case {
    const char* lc_all;  // null: not set
    const char* lc_messages;
    const char* lang;
    u16string expected;
  };
  // In "de_DE.UTF-8@euro" the dot is at 5 and the @ at 11: the first 5 characters are kept and
  // "@euro" is appended. "C.UTF-8" is cut to "C" before the comparison that turns it into "en_US".
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", u"ja_JP"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", u"de_DE@euro"},
      {nullptr, nullptr, "de_DE@euro", u"de_DE@euro"},
      {nullptr, nullptr, "sr_RS@latin", u"sr_RS@latin"},
      {nullptr, nullptr, "en_GB", u"en_GB"},
      {nullptr, nullptr, "ja", u"ja"},
      {nullptr, nullptr, "C", u"en_US"},
      {nullptr, nullptr, "POSIX", u"en_US"},
      {nullptr, nullptr, "C.UTF-8", u"en_US"},
      {nullptr, nullptr, "", u"en_US"},
      {nullptr, nullptr, nullptr, u"en_US"},
      {"fr_FR.UTF-8", "ja_JP", "de_DE", u"fr_FR"},
      {nullptr, "ja_JP.eucJP", "de_DE", u"ja_JP"},
      {"", "ja_JP.UTF-8", "de_DE", u"ja_JP"},  // an empty variable counts as not set
      {"", "", "de_DE", u"de_DE"},
      {"C", nullptr, "ja_JP.UTF-8", u"en_US"},  // LC_ALL wins, also with "C"
      {nullptr, "POSIX", "ja_JP.UTF-8", u"en_US"},
  };
  EnvironmentGuard guard{"LC_ALL", "LC_MESSAGES", "LANG"};
  // Each case writes all three variables, so nothing carries over from the case before or from the
  // shell that started the test.
  for (const Case& c : cases) {
    EnvironmentGuard::set("LC_ALL", c.lc_all);
    EnvironmentGuard::set("LC_MESSAGES", c.lc_messages);
    EnvironmentGuard::set("LANG", c.lang);
    EXPECT_EQ(locale_now(), c.expected) << "case " << (&c - cases);
  }
}

TEST(DefaultLocaleTest, ANameThatDoesNotFitLeavesTheEmptyText) {
  EnvironmentGuard guard{"LC_ALL", "LC_MESSAGES", "LANG"};
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "de_DE.UTF-8@euro", 1);  // "de_DE@euro": 10 characters
  char16_t buffer[11];
  // The text needs 10 units and its terminator one more, so 10 is refused and 11 is the smallest
  // capacity that works.
  EXPECT_EQ(VQGetDefaultLocale(buffer, 10), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(VQGetDefaultLocale(buffer, 11), 0);
  EXPECT_EQ(u16string(buffer), u"de_DE@euro");

  // Outside text of any length never runs past the caller's 40 units.
  std::string huge(500, 'x');
  setenv("LANG", huge.c_str(), 1);
  char16_t forty[41];
  // A marker just past the 40 units the call is told about; it changes if the call writes beyond
  // them.
  forty[40] = u'#';
  EXPECT_EQ(VQGetDefaultLocale(forty, 40), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(forty[0], 0);
  EXPECT_EQ(forty[40], u'#');

  EXPECT_EQ(VQGetDefaultLocale(nullptr, 40), E_INVALIDARG);
  // With a capacity of 0 not even a terminator may be written, so this is an argument error and
  // not a short buffer.
  EXPECT_EQ(VQGetDefaultLocale(buffer, 0), E_INVALIDARG);
}

TEST(DefaultCharEncodingTest, Utf8UnlessKordbEncodingSaysOtherwise) {
  EnvironmentGuard guard{"KORDB_ENCODING", "LANG", "LC_ALL"};
  char16_t buffer[40];
  unsetenv("KORDB_ENCODING");
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);  // the locale's codeset plays no part
  ASSERT_EQ(VQGetDefaultCharEncoding(buffer, 40), 0);
  EXPECT_EQ(u16string(buffer), u"UTF-8");

  setenv("KORDB_ENCODING", "CP1252", 1);
  ASSERT_EQ(VQGetDefaultCharEncoding(buffer, 40), 0);
  EXPECT_EQ(u16string(buffer), u"CP1252");

  // Set but empty: the empty name, which selects the built-in default.
  setenv("KORDB_ENCODING", "", 1);
  // The marker makes the check below prove that this call wrote the terminator.
  buffer[0] = u'#';
  ASSERT_EQ(VQGetDefaultCharEncoding(buffer, 40), 0);
  EXPECT_EQ(buffer[0], 0);

  // 40 characters need 41 units, one more than the buffer has; 39 would still fit.
  setenv("KORDB_ENCODING", std::string(40, 'E').c_str(), 1);
  EXPECT_EQ(VQGetDefaultCharEncoding(buffer, 40), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(VQGetDefaultCharEncoding(nullptr, 40), E_INVALIDARG);
}

TEST(HostNameTest, AnswersTheComputerName) {
  char16_t expected[MAX_COMPUTERNAME_LENGTH + 1];
  // The size passed in counts the terminator, which MAX_COMPUTERNAME_LENGTH leaves out, hence the
  // extra unit.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(expected, &size));
  char16_t buffer[40];
  ASSERT_EQ(VQGetHostName(buffer, 40), 0);
  EXPECT_EQ(u16string(buffer), u16string(expected));
  EXPECT_FALSE(u16string(buffer).empty());

  // One unit holds only the terminator, so any non-empty name is too long and the marker must be
  // replaced by the empty text.
  char16_t tiny[1] = {u'#'};
  EXPECT_EQ(VQGetHostName(tiny, 1), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(VQGetHostName(nullptr, 40), E_INVALIDARG);
}

TEST(PathExpandTest, ReplacesReferencesToSetVariables) {
  EnvironmentGuard guard{"KORDB_CORE_TEST_DIR", "KORDB_CORE_TEST_UNSET"};
  setenv("KORDB_CORE_TEST_DIR", "C:\\Velqor", 1);
  unsetenv("KORDB_CORE_TEST_UNSET");
  struct Case {
    const char16_t* path;
    u16string expected;
  };
  // A reference to an unset variable stays in the text, percent signs included, and the call still
  // returns 0.
  const Case cases[] = {
      {u"%KORDB_CORE_TEST_DIR%\\logs", u"C:\\Velqor\\logs"},
      {u"%kordb_core_test_dir%\\logs", u"C:\\Velqor\\logs"},  // names without regard to case
      {u"%KORDB_CORE_TEST_UNSET%\\x", u"%KORDB_CORE_TEST_UNSET%\\x"},
      {u"C:\\plain", u"C:\\plain"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    char16_t buffer[261];
    EXPECT_EQ(VQPathExpand(c.path, buffer, 261), 0) << "case " << (&c - cases);
    EXPECT_EQ(u16string(buffer), c.expected) << "case " << (&c - cases);
  }
}

TEST(PathExpandTest, TakesTheCapacityAsGiven) {
  EnvironmentGuard guard{"KORDB_CORE_TEST_DIR"};
  // A 3000-character expansion: past 261, inside the 4096 of a Linux path.
  std::string long_dir = "C:\\" + std::string(2996, 'd');
  setenv("KORDB_CORE_TEST_DIR", long_dir.c_str(), 1);
  // 3 + 2996 + 2 = 3001 characters, so `exact` below is 3002.
  std::u16string expected = u"C:\\" + u16string(2996, u'd') + u"\\x";
  std::u16string buffer(4097, u'#');
  ASSERT_EQ(VQPathExpand(u"%KORDB_CORE_TEST_DIR%\\x", buffer.data(), 4097), 0);
  EXPECT_EQ(u16string(buffer.c_str()), expected);

  // One unit short of the text and its terminator: nothing but the empty text.
  auto exact = static_cast<uint32_t>(expected.size() + 1);
  buffer.assign(4097, u'#');
  EXPECT_EQ(VQPathExpand(u"%KORDB_CORE_TEST_DIR%\\x", buffer.data(), exact - 1), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer[0], 0);
  // Only the first unit was overwritten: a refused expansion leaves no partial path behind.
  EXPECT_EQ(buffer[1], u'#');
  EXPECT_EQ(VQPathExpand(u"%KORDB_CORE_TEST_DIR%\\x", buffer.data(), exact), 0);
  EXPECT_EQ(u16string(buffer.c_str()), expected);

  char16_t small[261];
  EXPECT_EQ(VQPathExpand(u"%KORDB_CORE_TEST_DIR%\\x", small, 261), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(small[0], 0);
}

TEST(PathExpandTest, NullArgumentsAnswerInvalidArg) {
  char16_t buffer[261] = {u'#'};
  // The null path is refused before the shared buffer check, yet the usable buffer is still
  // emptied.
  EXPECT_EQ(VQPathExpand(nullptr, buffer, 261), E_INVALIDARG);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(VQPathExpand(u"x", nullptr, 261), E_INVALIDARG);
  EXPECT_EQ(VQPathExpand(u"x", buffer, 0), E_INVALIDARG);
}

}  // namespace
