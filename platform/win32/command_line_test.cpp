/*
 * Checks command-line splitting against a table of lines with known results, then checks joining
 * by splitting its output again. The round trip relies on the splitter, which is why the table
 * pins that down on its own. The remaining cases fix the exact quoted text and the argument lists
 * that joining must refuse.
 */
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqwin {
namespace {

using Args = std::vector<std::u16string>;

struct SplitCase {
  std::u16string line;
  Args args;
};

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  // In the row expecting a\"b, three backslashes before a quote give one backslash and a literal
  // quote. In the row expecting ab" c d, the doubled quote stands for one quote and leaves quoting
  // on, so the blanks after it join the argument.
  const SplitCase cases[] = {
      {u"", {}},
      {u"prog", {u"prog"}},
      {u"prog  a\tb  ", {u"prog", u"a", u"b"}},
      // The program name knows no escapes: its backslashes and quotes are plain.
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"C:\\dir\\\\x.exe a", {u"C:\\dir\\\\x.exe", u"a"}},
      {u" a b", {u"", u"a", u"b"}},
      // The documented table of the C runtime's argument parsing.
      {u"p \"abc\" d e", {u"p", u"abc", u"d", u"e"}},
      {u"p a\\\\b d\"e f\"g h", {u"p", u"a\\\\b", u"de fg", u"h"}},
      {u"p a\\\\\\\"b c d", {u"p", u"a\\\"b", u"c", u"d"}},
      {u"p a\\\\\\\\\"b c\" d e", {u"p", u"a\\\\b c", u"d", u"e"}},
      {u"p a\"b\"\" c d", {u"p", u"ab\" c d"}},
      // Quoted empty arguments and quotes at the end.
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      {u"p trailing\\", {u"p", u"trailing\\"}},
      {u"p \\\"", {u"p", u"\""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_command_line(c.line), c.args) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
  // The first entry is written by the program's rules, so it may hold blanks but no quote. The
  // empty second entry would vanish if it were not written as "".
  const Args tricky = {
      u"C:\\Program Files\\prog.exe",
      u"",
      u"plain",
      u"with space",
      u"tab\there",
      u"quote\"inside",
      u"\"",
      u"ends with backslash\\",
      u"backslashes\\\\before\\\"quote",
      u"C:\\dir\\",
      u"\\\\server\\share",
      u"new\nline",
      u"\u00e9t\u00e9 \U0001F600",
  };
  auto line = join_command_line(tricky);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(split_command_line(*line), tricky);
  // Arguments that need no quotes are left alone.
  EXPECT_EQ(quote_argument(u"a\\b"), u"a\\b");
  EXPECT_EQ(quote_argument(u""), u"\"\"");
  // The final backslash is doubled; single, it would escape the closing quote.
  EXPECT_EQ(quote_argument(u"a b\\"), u"\"a b\\\\\"");
}

TEST(CommandLineTest, JoinRefusesWhatCannotBeWritten) {
  EXPECT_FALSE(join_command_line({}).has_value());
  EXPECT_FALSE(join_command_line({u"pro\"g", u"a"}).has_value());
  EXPECT_EQ(join_command_line({u""}), u"\"\"");
}

}  // namespace
}  // namespace vqwin
