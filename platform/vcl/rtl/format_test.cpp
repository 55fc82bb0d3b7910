/*
 * Checks Format from outside, through two tables of cases. The first compares finished results
 * with expected texts; the second stores calls that must raise EConvertError and, where a message
 * is given, compares that as well. Each case carries a name that is printed on failure, and a
 * failed comparison does not stop the cases after it.
 */
#include "platform/vcl/rtl/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

// Makes a pointer from a bare number; it is only formatted, never dereferenced.
const void* Address(uintptr_t value) { return reinterpret_cast<const void*>(value); }

TEST(FormatTest, FillsSpecifiers) {
  struct Case {
    const char* name;
    String result;
    String expected;
  };
  // The results are computed while this table is built, so an unexpected exception ends the test
  // before any comparison. The lowest int64 is written as a subtraction because
  // 9223372036854775808 does not fit the signed type. The largest width gives 65535 units, of
  // which substr(65530) keeps the last five.
  const Case cases[] = {
      {"text and integer", Format(u"%s_%d", {u"Session1", 1}), u"Session1_1"},
      {"precision pads with zeros", Format(u"%.2d", {5}), u"05"},
      {"zeros follow the sign", Format(u"%.3d", {-5}), u"-005"},
      {"width", Format(u"%5d", {42}), u"   42"},
      {"left-justified", Format(u"%-5d|", {42}), u"42   |"},
      {"width from an argument", Format(u"%*d", {4, 7}), u"   7"},
      {"precision from an argument", Format(u"%.*d", {3, 7}), u"007"},
      {"pointer", Format(u"%p", {Address(0x1234)}), u"0000000000001234"},
      {"pointer in upper case hex", Format(u"%p", {Address(0xabcdef)}), u"0000000000ABCDEF"},
      {"percent", Format(u"%%", {}), u"%"},
      {"percent among text", Format(u"100%% of %d", {3}), u"100% of 3"},
      {"8-bit text is converted", Format(u"%s", {AnsiString("\xc3\xa9t\xc3\xa9")}), u"\u00e9t\u00e9"},
      {"text precision cuts", Format(u"%.3s", {u"abcdef"}), u"abc"},
      {"text width", Format(u"[%4s][%-4s]", {u"ab", u"cd"}), u"[  ab][cd  ]"},
      {"precision does not split a surrogate pair", Format(u"%.2s", {u"a\U0001F600"}), u"a"},
      {"upper case type letters", Format(u"%S %D", {u"x", 9}), u"x 9"},
      {"64-bit integer", Format(u"%d", {int64_t{-9223372036854775807} - 1}), u"-9223372036854775808"},
      {"unsigned 32-bit", Format(u"%d", {uint32_t{4294967295u}}), u"4294967295"},
      {"no specifier", Format(u"plain", {1}), u"plain"},
      {"largest width", Format(u"%65535d", {1}).substr(65530), u"    1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(FormatTest, MismatchesAndMissingArgumentsRaise) {
  struct Case {
    const char* name;
    // Stored rather than run, so that the exception is raised inside the loop's try block.
    std::function<void()> call;
    // Null when only the exception type matters.
    const char16_t* message;
  };
  const Case cases[] = {
      {"integer specifier with a text", [] { Format(u"%d", {u"x"}); }, u"Format '%d' invalid or incompatible with argument"},
      {"missing argument", [] { Format(u"%s and %s", {u"one"}); }, u"No argument for format '%s'"},
      {"huge width", [] { Format(u"%99999999d", {1}); }, nullptr},
      {"width just past the limit", [] { Format(u"%65536d", {1}); }, nullptr},
      {"huge precision", [] { Format(u"%.70000s", {u"x"}); }, nullptr},
      {"negative width from an argument", [] { Format(u"%*d", {-2147483647 - 1, 7}); }, nullptr},
      {"width from a text argument", [] { Format(u"%*d", {u"4", 7}); }, nullptr},
      {"lone percent at the end", [] { Format(u"50%", {}); }, u"Format '%' invalid or incompatible with argument"},
      {"unknown type", [] { Format(u"%x", {1}); }, u"Format '%x' invalid or incompatible with argument"},
      {"floats are not taken", [] { Format(u"%f", {1}); }, nullptr},
      {"argument indexes are not taken", [] { Format(u"%0:s", {u"a"}); }, nullptr},
      {"pointer specifier with an integer", [] { Format(u"%p", {5}); }, nullptr},
      {"text specifier with a pointer", [] { Format(u"%s", {Address(1)}); }, nullptr},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only if the call returned. The failure is not fatal, so the loop goes on; an
      // exception of another type would leave the loop and fail the test.
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const EConvertError& e) {
      if (c.message) {
        EXPECT_EQ(e.Message(), c.message) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace vcl
