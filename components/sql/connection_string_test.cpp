/*
 * Table-driven checks of three pieces: building connection strings, cutting the login parts back
 * out of them, and reading, judging and showing an engine version. Each row holds an input and its
 * full expected result, and the input is streamed into the checks so that a failing row names
 * itself.
 */
#include "components/sql/connection_string.h"

#include <gtest/gtest.h>

#include "components/sql/engine_version.h"
#include "platform/vcl/classes/string_list.h"

namespace vlsql {
namespace {

TEST(AppendAttrTest, QuotesOnlyWhatWouldSplitTheString) {
  // A blank inside a value needs no braces, so "My DS" stays plain, while a blank at either end
  // does. In "a;b}c" the ";" forces the braces and the "}" is doubled, giving {a;b}}c}.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {{"pw", "X=1;PWD=pw"},        {"a;b}c", "X=1;PWD={a;b}}c}"}, {"My DS", "X=1;PWD=My DS"},
               {" x", "X=1;PWD={ x}"},       {"x ", "X=1;PWD={x }"},       {"{", "X=1;PWD={{}"},
               {"", "X=1;PWD="}};
  for (const auto& c : cases) {
    std::string text = "X=1";
    AppendAttr(text, "PWD", c.value);
    EXPECT_EQ(text, c.expected) << c.value;
  }
  EXPECT_EQ(LocalConnectionString("DEMO"), "DSN=DEMO");
  EXPECT_EQ(LocalConnectionString(" x"), "DSN={ x}");
  EXPECT_EQ(RemoteConnectionString("SRV1", "DB1"), "Driver=Velqor ODBC Client Interface;ServerName=SRV1;ServerDSN=DB1");
}

// Keys match whole and by case: "UIDX=1", "uid=u" and a "PWD" without "=" all stay in the text. A
// "UID=x" inside the braces of another value is no part of its own. In "UID = u" the blank after
// "=" belongs to the value, hence " u".
TEST(ExtractLoginTest, CutsTheLoginPartsAndKeepsTheRest) {
  const struct {
    const char* text;
    const char* left;
    const char16_t* user;
    const char16_t* password;
  } cases[] = {
      {"DSN=A;PWD={a;b}}c};UID=u", "DSN=A", u"u", u"a;b}c"},
      {"DSN=A;UIDX=1;PWD", "DSN=A;UIDX=1;PWD", u"", u""},
      {"Driver=X;UID=u;PWD=p;ServerName=S", "Driver=X;ServerName=S", u"u", u"p"},
      {"UID = u;DSN=A", "DSN=A", u" u", u""},
      {"Driver={a;UID=x};PWD=p", "Driver={a;UID=x}", u"", u"p"},
      {"uid=u;DSN=A", "uid=u;DSN=A", u"", u""},
      {"PWD=p", "", u"", u"p"},
  };
  for (const auto& c : cases) {
    // A new list for each row, since a login left by the row before would hide a missing cut.
    vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
    std::string text = c.text;
    ExtractLoginFromConnectionString(text, params.get());
    EXPECT_EQ(text, c.left) << c.text;
    EXPECT_EQ(params->Values(u"USER NAME"), c.user) << c.text;
    EXPECT_EQ(params->Values(u"PASSWORD"), c.password) << c.text;
  }
}

// In "7.x.300" the reading ends at "x", so 300 never reaches the build word and the version is
// refused as 7.0.0.
TEST(EngineVersionTest, WordsStopAtTheFirstFailureAndTheOldestIsChecked) {
  const struct {
    const char* text;
    EngineVersionWords words;
    bool accepted;
  } cases[] = {{"7.94.252", {7, 94, 252, 0}, false}, {"7.94.253", {7, 94, 253, 0}, true},
               {"7.95.0", {7, 95, 0, 0}, true},      {"8.0.0", {8, 0, 0, 0}, true},
               {"7.x", {7, 0, 0, 0}, false},         {"", {0, 0, 0, 0}, false},
               {"15.0.18", {15, 0, 18, 0}, true},    {"11.30.49.0", {11, 30, 49, 0}, true},
               {"7.x.300", {7, 0, 0, 0}, false}};
  for (const auto& c : cases) {
    const EngineVersionWords words = ParseEngineVersion(c.text);
    EXPECT_EQ(words.major, c.words.major) << c.text;
    EXPECT_EQ(words.minor, c.words.minor) << c.text;
    EXPECT_EQ(words.build, c.words.build) << c.text;
    EXPECT_EQ(words.sub, c.words.sub) << c.text;
    EXPECT_EQ(EngineVersionAccepted(words), c.accepted) << c.text;
  }
  // The widths are minimums filled with zeros, so build 49 shows as 049; a major word of 0 gives
  // an empty text.
  EXPECT_EQ(FormatEngineVersion({11, 30, 49, 0}), u"11.30.049.000");
  EXPECT_EQ(FormatEngineVersion({15, 0, 18, 0}), u"15.00.018.000");
  EXPECT_EQ(FormatEngineVersion({0, 5, 0, 0}), u"");
}

}  // namespace
}  // namespace vlsql
