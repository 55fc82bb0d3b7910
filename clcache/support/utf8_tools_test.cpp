// The UTF-8 tools and the upper-case table: validity, decode and encode, the case-blind
// comparison and the truncating copy.
#include "clcache/support/utf8_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clcache/support/unicode_upper.h"

namespace {

// One row of the validity table; the label names the row when a check fails.
struct Bytes {
  const char* label;
  std::vector<uint8_t> bytes;
  bool legal;
};

TEST(Utf8IsLegal, SequencesOfOneToFourBytes) {
  // The legal rows include both ends of the four-byte range, U+10000 and U+10FFFF. Each illegal
  // row breaks a rule: overlong forms sit just below the lowest allowed second byte, and F4 90 is
  // just above the highest. The row with a zero second byte after F4 is there because that first
  // byte has its own lower limit in the code, apart from the general one.
  const Bytes cases[] = {
      {"ascii", {0x41}, true},
      {"two", {0xC3, 0xA9}, true},
      {"surrogate_not_refused", {0xED, 0xA0, 0x80}, true},
      {"four", {0xF0, 0x90, 0x80, 0x80}, true},
      {"top", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"overlong_two", {0xC0, 0x80}, false},
      {"overlong_c1", {0xC1, 0xBF}, false},
      {"above_f4", {0xF5, 0x80, 0x80, 0x80}, false},
      {"overlong_three", {0xE0, 0x9F, 0x80}, false},
      {"overlong_four", {0xF0, 0x8F, 0x80, 0x80}, false},
      {"above_10ffff", {0xF4, 0x90, 0x80, 0x80}, false},
      {"f4_low_second", {0xF4, 0x00, 0x80, 0x80}, false},
      {"bad_third", {0xE2, 0x82, 0x41}, false},
      {"bad_second", {0xC3, 0xC3}, false},
      {"lone_continuation", {0x80}, false},
  };
  for (const Bytes& c : cases)
    EXPECT_EQ(Utf8IsLegal(int32_t(c.bytes.size()), c.bytes.data()), c.legal) << c.label;
  // Six bytes, so that both refused lengths stay inside the array.
  const uint8_t five[] = {0xF8, 0x88, 0x80, 0x80, 0x80, 0x80};
  EXPECT_FALSE(Utf8IsLegal(5, five));
  EXPECT_FALSE(Utf8IsLegal(6, five));
  EXPECT_FALSE(Utf8IsLegal(0, five));
}

TEST(Utf8DecodeChar, ReadsNoFurtherThanTheLastReadableByte) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    size_t readable;
    uint32_t expected;
  };
  // `readable` can be smaller than the sequence: the cut euro sign announces 3 bytes but only 2
  // may be read, so the answer is 0 and not a partial value.
  const Case cases[] = {
      {"ascii", {0x61}, 1, 0x61},
      {"euro", {0xE2, 0x82, 0xAC}, 3, 0x20AC},
      {"emoji", {0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
      {"cut_euro", {0xE2, 0x82, 0xAC}, 2, 0},
      {"overlong", {0xC0, 0x80}, 2, 0},
      {"continuation", {0x80}, 1, 0},
      {"five_bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0},
  };
  for (const Case& c : cases) {
    // A heap copy of only the readable bytes: ASan reports any read past them.
    std::vector<uint8_t> readable(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(c.readable));
    // The second argument points at the last readable byte, not past it, hence the - 1.
    EXPECT_EQ(Utf8DecodeChar(readable.data(), readable.data() + readable.size() - 1), c.expected) << c.label;
  }
}

TEST(Utf8EncodeChar, WritesOnlyWhatFits) {
  struct Case {
    const char* label;
    uint32_t codePoint;
    size_t room;
    int32_t answer;
    std::vector<uint8_t> written;
  };
  const Case cases[] = {
      {"ascii", 0x41, 1, 0, {0x41}},
      {"e_acute", 0xE9, 2, 0, {0xC3, 0xA9}},
      {"euro", 0x20AC, 3, 0, {0xE2, 0x82, 0xAC}},
      {"emoji", 0x1F600, 4, 0, {0xF0, 0x9F, 0x98, 0x80}},
      {"e_acute_in_one", 0xE9, 1, -2, {}},
      {"euro_in_two", 0x20AC, 2, -2, {}},
      {"surrogate", 0xD800, 4, -1, {}},
      {"low_surrogate", 0xDFFF, 4, -1, {}},
      {"beyond_four_bytes", 0x200000, 4, -1, {}},
  };
  for (const Case& c : cases) {
    // One byte more than the encoder is told about, all filled with 0xEE, so a write past the end
    // would show.
    std::vector<uint8_t> out(c.room + 1, 0xEE);
    EXPECT_EQ(Utf8EncodeChar(c.codePoint, out.data(), out.data() + c.room), c.answer) << c.label;
    std::vector<uint8_t> expected = c.written;
    // Bytes the encoder should not touch are expected to keep the filler. For the failing rows
    // that is the whole buffer, which proves that nothing was written.
    expected.resize(c.room + 1, 0xEE);
    EXPECT_EQ(out, expected) << c.label;
  }
}

TEST(Utf8EncodeChar, RoundTripsEveryBmpCharacterThroughDecode) {
  // Starts at 1 because the decoder's answer for U+0000 is 0, the same as for a failure.
  for (uint32_t c = 1; c <= 0xFFFF; ++c) {
    // The encoder refuses surrogates, so they have no round trip.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    uint8_t out[4] = {};
    ASSERT_EQ(Utf8EncodeChar(c, out, out + 4), 0) << c;
    // The encoder reports only success, so the length is worked out again from the code point.
    size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    ASSERT_EQ(Utf8DecodeChar(out, out + length - 1), c) << c;
  }
}

TEST(UnicodeToUpper, TellingRows) {
  // Several rows guard against a plain fixed offset: U+00F7 is a sign among lower-case letters and
  // stays as it is, and U+00FF maps outside its own block to U+0178. U+00B5 and U+10428 are
  // expected to come back unchanged, although Unicode has upper-case forms for both.
  const std::pair<uint32_t, uint32_t> rows[] = {
      {0x0061, 0x0041}, {0x00E0, 0x00C0}, {0x00F7, 0x00F7}, {0x00B5, 0x00B5}, {0x00FF, 0x0178},
      {0x0131, 0x0049}, {0x017F, 0x0053}, {0x03C2, 0x03A3}, {0x03F2, 0x03A3}, {0x1E9B, 0x1E60},
      {0x1F80, 0x1F88}, {0x1FB3, 0x1FBC}, {0x2170, 0x2160}, {0x24D0, 0x24B6}, {0xFF41, 0xFF21},
      {0x0041, 0x0041}, {0x4E00, 0x4E00}, {0x10428, 0x10428}, {0x10400, 0x10400},
  };
  for (const auto& [from, to] : rows) EXPECT_EQ(UnicodeToUpper(from), to) << std::hex << from;
}

TEST(Utf8CompareNoCase, EqualityWithoutCase) {
  struct Case {
    const char* label;
    const char* left;
    const char* right;
    int32_t sign;  // -1, 0, +1
  };
  // The micro sign keeps its value 0xB5 and so sorts below U+039C. The long s matches a one-byte
  // letter although it takes two bytes itself. In the last rows with broken bytes decoding gives
  // 0, so the raw bytes are compared.
  const Case cases[] = {
      {"e_acute", "\xC3\xA9", "\xC3\x89", 0},
      {"micro_is_not_mu", "\xC2\xB5", "\xCE\x9C", -1},
      {"long_s", "\xC5\xBF", "s", 0},
      {"ascii", "Hello", "hELLO", 0},
      {"prefix_left_longer", "abc", "ab", 1},
      {"prefix_right_longer", "ab", "abc", -1},
      {"empty", "", "", 0},
      {"undecodable_as_bytes", "a\xFF", "a\xFF", 0},
      {"cut_sequence_at_end", "a\xE2\x82", "a\xE2\x82", 0},
      {"different", "abd", "abc", 1},
  };
  for (const Case& c : cases) {
    int32_t answer = Utf8CompareNoCase(c.left, c.right);
    // Reduces the answer to -1, 0 or 1, since the rows fix only its sign.
    EXPECT_EQ((answer > 0) - (answer < 0), c.sign) << c.label;
  }
  // At the end of the shorter text the difference is taken from the bytes: "c" is 99 and the
  // terminator 0.
  EXPECT_EQ(Utf8CompareNoCase("abc", "ab"), 99);
}

TEST(Utf8CopyTruncate, NeverCutsACharacter) {
  struct Case {
    const char* label;
    const char* source;
    size_t n;
    const char* expected;
  };
  const char* euro = "ab\xE2\x82\xAC";
  // n counts the terminator. The euro text has 5 bytes, so it needs n = 6; with n = 5 only 2 bytes
  // are left after "ab", too few for the 3-byte sign. With n = 3 the cut falls exactly after "b"
  // and nothing more is dropped, while the sign on its own leaves an empty text.
  const Case cases[] = {
      {"euro_dropped", euro, 5, "ab"},       {"euro_fits", euro, 6, euro},  {"size_one", euro, 1, ""},
      {"cut_before_last", "abc", 3, "ab"},   {"two", "abc", 2, "a"},        {"whole_with_room", "abc", 7, "abc"},
      {"empty_small", "", 1, ""},           {"euro_in_four", euro, 4, "ab"}, {"euro_in_three", euro, 3, "ab"},
      {"euro_alone_in_three", "\xE2\x82\xAC", 3, ""},
  };
  for (const Case& c : cases) {
    // Exactly n bytes on the heap: ASan reports a write past the size.
    std::vector<char> out(c.n, '\x7F');
    Utf8CopyTruncate(out.data(), c.source, c.n);
    // Reading up to the zero byte also depends on the copy having terminated its output.
    EXPECT_EQ(std::string(out.data()), c.expected) << c.label;
  }
  // With n = 0 there is no room even for the terminator, so the one byte must stay as it was.
  char untouched = 'x';
  Utf8CopyTruncate(&untouched, "abc", 0);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
