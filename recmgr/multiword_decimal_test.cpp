/*
 * Checks the decimal's conversions from and to digits, its text parsing, negation and rescaling,
 * on fixed cases and on random numbers from fixed seeds. The value under test has three leading
 * words (overflow flag, scale, word count), then a two's complement integer, low word first, that
 * ends in a whole sign word. FromDigits and ToDigits wrap the calls in prefilled memory, and
 * IntegerOf takes out the words to compare. OracleWords and OracleDigits work out the same forms
 * from a 128-bit integer, so the expected results of the random test do not come from the code
 * under test.
 */
#include "recmgr/multiword_decimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

// Uses the stored count as it stands, so call it only on a decimal whose count is at most 16: 3 +
// 16 fills the 19 words.
Words IntegerOf(const RecmgrDecimal& d) { return Words(d.words + 3, d.words + 3 + d.words[2]); }

// The 0xAB fill stands in for leftover memory: a word that DecFromDigits should set but leaves
// alone shows up in the comparisons.
RecmgrDecimal FromDigits(const std::string& digits, int16_t scale = 0) {
  RecmgrDecimal d;
  std::memset(&d, 0xAB, sizeof d);
  DecFromDigits(&d, uint16_t(digits.size()), scale, digits.c_str());
  return d;
}

// The '?' fill makes a position that DecToDigits does not write differ from the expected digits.
std::string ToDigits(const RecmgrDecimal& d, uint16_t width, int16_t scale, int32_t* answer = nullptr) {
  std::string out(width, '?');
  const int32_t a = DecToDigits(&d, width, scale, out.data());
  if (answer) *answer = a;
  return out;
}

// The oracle: the normalised words of a 128-bit value.
Words OracleWords(__int128 v) {
  Words w;
  // Unsigned, so the shift brings in zeros and the eight words are the plain two's complement
  // pattern; the sign word is added after them.
  unsigned __int128 u = static_cast<unsigned __int128>(v);
  for (int i = 0; i < 8; ++i, u >>= 16) w.push_back(uint16_t(u));
  const uint16_t sign = v < 0 ? 0xFFFF : 0;
  w.push_back(sign);
  // Drops the top word while the one below it is the same sign word, down to two words. 65536 ends
  // as {0, 1, 0}, because 1 is no sign word, and -65536 ends as {0, 0xFFFF}.
  while (w.size() > 2 && w[w.size() - 1] == sign && w[w.size() - 2] == sign) {
    w.pop_back();
    w.back() = sign;
  }
  return w;
}

std::string OracleDigits(__int128 v) {
  // Negating after the cast to unsigned is defined for the most negative value too, whose
  // magnitude has no signed form.
  unsigned __int128 u = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  // Runs at least once, so zero gives "0" and not an empty string.
  do {
    s.insert(s.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u != 0);
  return s;
}

// Cuts from the left when the text is too long, as DecToDigits drops high digits: "12345" at width
// 3 is "345".
std::string Padded(const std::string& s, size_t width) {
  if (s.size() >= width) return s.substr(s.size() - width);
  return std::string(width - s.size(), '0') + s;
}

TEST(MultiwordDecimal, BuildsFromDigits) {
  struct Case {
    const char* digits;
    int16_t scale;
    Words words;
  };
  // Words are listed low first with the sign word last: 999999999 is 0x3B9AC9FF, hence {0xC9FF,
  // 0x3B9A, 0}. Leading zeros add no words, and zero itself keeps two. In "{A" the low nibbles are
  // 11, capped to 9, and 1, which makes 91.
  const Case cases[] = {
      {"000", 5, {0, 0}},
      {"65536", 0, {0, 1, 0}},
      {"65535", 0, {0xFFFF, 0}},
      {"999999999", -3, {0xC9FF, 0x3B9A, 0}},
      {"4294967296", 0, {0, 0, 1, 0}},
      {"0000000000012", 0, {12, 0}},
      {"{A", 0, {91, 0}},  // low nibbles, capped at 9
  };
  for (const Case& c : cases) {
    const RecmgrDecimal d = FromDigits(c.digits, c.scale);
    EXPECT_EQ(d.words[0], 0) << c.digits;
    EXPECT_EQ(int16_t(d.words[1]), c.scale) << c.digits;
    EXPECT_EQ(IntegerOf(d), c.words) << c.digits;
  }
}

TEST(MultiwordDecimal, NumberNeedingSeventeenWordsOverflowsToZero) {
  // 10^77 needs 257 bits: 17 words with the sign word.
  const RecmgrDecimal d = FromDigits("1" + std::string(77, '0'), 3);
  // An overflow leaves the flag at 1, the scale at 0 instead of the 3 passed in, and a two-word
  // zero, so later reads still find a well-formed integer.
  EXPECT_EQ(d.words[0], 1);
  EXPECT_EQ(d.words[1], 0);
  EXPECT_EQ(IntegerOf(d), (Words{0, 0}));
  EXPECT_FALSE(DecIsValid(&d));
  int32_t answer = -1;
  EXPECT_EQ(ToDigits(d, 4, 0, &answer), "0000");
  EXPECT_EQ(answer, 0);
  // 15 words of magnitude hold 10^72, not 10^73.
  const RecmgrDecimal fits = FromDigits("1" + std::string(72, '0'));
  // 10^72 takes 240 bits, exactly 15 words, and the sign word makes 16. 10^73 takes 243 bits and
  // would need a 17th.
  EXPECT_TRUE(DecIsValid(&fits));
  EXPECT_EQ(fits.words[2], 16);
  const RecmgrDecimal over = FromDigits("1" + std::string(73, '0'));
  EXPECT_FALSE(DecIsValid(&over));
}

TEST(MultiwordDecimal, WritesDigitsAtWidthAndScale) {
  struct Case {
    const char* digits;
    int16_t own;
    uint16_t width;
    int16_t scale;
    const char* expected;
  };
  // The value is the integer times ten to its scale, and the output counts units of ten to the
  // asked scale. So 12345 at scale -2 reads 1234500, at scale 2 it reads 123, and at scale -4 the
  // last two of 123450000 are "00". High digits beyond the width are lost and the answer is still
  // 1.
  const Case cases[] = {
      {"12345", 0, 3, 0, "345"},
      {"12345", 0, 8, -2, "01234500"},
      {"12345", 0, 3, 2, "123"},
      {"12345", 0, 2, -4, "00"},
      {"12345", -2, 6, 0, "000123"},
      {"123456789012345678901234567890", 0, 32, 0, "00123456789012345678901234567890"},
      {"123456789012345678901234567890", 0, 5, 0, "67890"},
      {"4294967295", 0, 12, 0, "004294967295"},
      {"4294967295", 0, 9, 0, "294967295"},
      {"0", 0, 3, 0, "000"},
  };
  for (const Case& c : cases) {
    int32_t answer = 0;
    EXPECT_EQ(ToDigits(FromDigits(c.digits, c.own), c.width, c.scale, &answer), c.expected)
        << c.digits << " " << c.width << " " << c.scale;
    EXPECT_EQ(answer, 1);
  }
}

TEST(MultiwordDecimal, NegatesAtTheEdgesOfAWordCount) {
  struct Case {
    Words in;
    Words out;
  };
  // The result may need another word count than the input. -65536 fits two words, but 65536 needs
  // a third because its top word 1 cannot serve as the sign. {0, 0x8000, 0} keeps three words when
  // negated, since 0x8000 is not a whole sign word.
  const Case cases[] = {
      {{0, 0xFFFF}, {0, 1, 0}},          // -65536
      {{0, 1, 0}, {0, 0xFFFF}},          // 65536
      {{1, 0}, {0xFFFF, 0xFFFF}},        // 1
      {{0, 0}, {0, 0}},                  // zero stays
      {{0, 0x8000, 0}, {0, 0x8000, 0xFFFF}},
      {{5, 0xFFFF}, {0xFFFB, 0}},
  };
  for (const Case& c : cases) {
    RecmgrDecimal d = {};
    d.words[2] = uint16_t(c.in.size());
    std::copy(c.in.begin(), c.in.end(), d.words + 3);
    DecNegate(&d);
    EXPECT_EQ(IntegerOf(d), c.out);
  }
  // This is -(2^240). Its magnitude needs 16 words and the sign word would be the 17th, so
  // negating must overflow.
  RecmgrDecimal full = {};
  full.words[2] = 16;
  full.words[18] = 0xFFFF;  // the most negative 16-word value
  DecNegate(&full);
  EXPECT_FALSE(DecIsValid(&full));
}

TEST(MultiwordDecimal, MalformedDecimalReadsAsOverflowed) {
  struct Case {
    uint16_t count;
    uint16_t sign;
  };
  // A count must lie in 2 to 16 and the last counted word must be 0 or 0xFFFF; each case breaks
  // one of the two rules while the overflow flag stays 0.
  const Case cases[] = {{0, 0}, {1, 0}, {17, 0}, {0xFFFF, 0}, {2, 0x1234}, {5, 1}};
  for (const Case& c : cases) {
    RecmgrDecimal d;
    std::memset(&d, 0x11, sizeof d);
    d.words[0] = 0;
    d.words[2] = c.count;
    // The sign word of a count n sits at index 2 + n. The range test keeps a count of 17 from
    // writing index 19, one past the end.
    if (c.count >= 2 && c.count <= 16) d.words[2 + c.count] = c.sign;
    EXPECT_FALSE(DecIsValid(&d)) << c.count;
    int32_t answer = -1;
    EXPECT_EQ(ToDigits(d, 5, 0, &answer), "00000");
    EXPECT_EQ(answer, 0);
    // Both changing calls must turn the malformed value into the overflow form, flag 1 and a
    // two-word zero, and not work on words that the bad count covers.
    RecmgrDecimal n = d;
    DecNegate(&n);
    EXPECT_EQ(n.words[0], 1);
    EXPECT_EQ(n.words[2], 2);
    RecmgrDecimal r = d;
    DecRescale(&r, 3);
    EXPECT_EQ(r.words[0], 1);
    EXPECT_EQ(r.words[2], 2);
  }
}

TEST(MultiwordDecimal, RescaleTruncatesTowardZeroAndChecksTheScale) {
  RecmgrDecimal d = FromDigits("12345", 0);
  DecNegate(&d);
  DecRescale(&d, 2);
  EXPECT_EQ(int16_t(d.words[1]), 2);
  // -12345 divided by 100 gives -123; rounding down would give -124.
  EXPECT_EQ(IntegerOf(d), OracleWords(-123));
  RecmgrDecimal high = FromDigits("1", 8000);
  // The new scale is the sum of the old one and the step: 8000 + 192 = 8192 is refused, while 8000
  // + 191 = 8191 passes and the 1 is divided away to zero.
  DecRescale(&high, 192);
  EXPECT_FALSE(DecIsValid(&high));
  RecmgrDecimal edge = FromDigits("1", 8000);
  DecRescale(&edge, 191);
  EXPECT_TRUE(DecIsValid(&edge));
  EXPECT_EQ(IntegerOf(edge), (Words{0, 0}));
}

TEST(MultiwordDecimal, RandomDigitsAgreeWithTheOracle) {
  std::mt19937_64 random(73);
  for (int round = 0; round < 4000; ++round) {
    // At most 38 digits, since every such number is below 2^127 and so fits the signed 128-bit
    // oracle, negated as well.
    const int length = 1 + int(random() % 38);
    std::string digits;
    for (int i = 0; i < length; ++i) digits += char('0' + random() % 10);
    __int128 value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    const bool negative = random() % 2;
    const int16_t scale = int16_t(int(random() % 41) - 20);
    std::string text = (negative ? "-" : "") + digits;
    RecmgrDecimal d;
    ASSERT_EQ(DecFromText(text.c_str(), &d, 38, 40, 0), 0) << text;
    if (negative) value = -value;
    ASSERT_EQ(IntegerOf(d), OracleWords(value)) << text;
    // Overwriting the scale leaves the integer words alone, so the same integer is tried at scales
    // from -20 to 20.
    d.words[1] = uint16_t(scale);
    // Compares with the value and not with the drawn sign: "-0" must read as not negative.
    ASSERT_EQ(DecIsNegative(&d), value < 0);
    ASSERT_EQ(ToDigits(d, 40, scale, nullptr), Padded(OracleDigits(value), 40)) << text;
    // At a coarser scale the digits are those of the value divided, truncated.
    const uint16_t k = uint16_t(random() % 40);
    // Divides by ten k times, which truncates to the same result as one division by 10^k. The
    // power itself could not be held: k reaches 39, and 10^39 is above the 128-bit range.
    __int128 divided = value;
    for (int i = 0; i < k; ++i) divided /= 10;
    ASSERT_EQ(ToDigits(d, 40, int16_t(scale + k), nullptr), Padded(OracleDigits(divided), 40)) << text << " " << k;
    RecmgrDecimal r = d;
    DecRescale(&r, k);
    ASSERT_EQ(IntegerOf(r), OracleWords(divided)) << text << " " << k;
    ASSERT_EQ(int16_t(r.words[1]), scale + k);
    RecmgrDecimal n = d;
    DecNegate(&n);
    ASSERT_EQ(IntegerOf(n), OracleWords(-value)) << text;
  }
}

TEST(MultiwordDecimal, LongDigitStringsRoundTrip) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 300; ++round) {
    const int length = 39 + int(random() % 34);  // below 10^72: fits 16 words
    // The first digit is not zero, so the number really has the drawn length of 39 to 72 digits.
    std::string digits(1, char('1' + random() % 9));
    while (int(digits.size()) < length) digits += char('0' + random() % 10);
    RecmgrDecimal d = FromDigits(digits);
    ASSERT_TRUE(DecIsValid(&d)) << digits;
    // Digits are those of the magnitude, so the negated value must write the same string.
    if (round % 2) DecNegate(&d);
    ASSERT_EQ(ToDigits(d, uint16_t(length), 0, nullptr), digits);
  }
}

TEST(MultiwordDecimal, ParsesText) {
  struct Case {
    const char* text;
    uint32_t size;
    int32_t precision;
    int32_t scale;
    int32_t answer;
    const char* digits;  // of the value at scale -4, width 12, when accepted
    bool negative;
  };
  // One character over 256; with precision 300 the digit count alone would not refuse it, yet the
  // answer is -9.
  const std::string longText(257, '1');
  // Answer 0 is an exact read, -7 a read that lost fraction digits, -8 a number too large for the
  // precision or a buffer too short, -9 text that is no number. 1.239 at scale 2 becomes 1.23,
  // which is 12300 at scale -4. Leading zeros do not count against the precision: "000123" passes
  // at 3, "123" fails at 2.
  const Case cases[] = {
      {"1.239", 38, 10, 2, -7, "000000012300", false},
      {"-1.50", 38, 5, 2, 0, "000000015000", true},
      {"1e3", 38, 2, 0, -8, nullptr, false},
      {"1e2", 38, 2, 0, 0, "000001000000", false},
      {"12a", 38, 10, 0, -9, nullptr, false},
      {" 42 ", 38, 10, 0, 0, "000000420000", false},
      {"42", 37, 10, 0, -8, nullptr, false},
      {longText.c_str(), 38, 300, 0, -9, nullptr, false},
      {"123", 38, 2, 0, -8, nullptr, false},
      {"000123", 38, 3, 0, 0, "000001230000", false},
      {"+.5", 38, 3, 1, 0, "000000005000", false},
      {"2E-2", 38, 3, 0, 0, "000000000200", false},
      {"", 38, 3, 0, -9, nullptr, false},
      {"-", 38, 3, 0, -9, nullptr, false},
      {"1 2", 38, 3, 0, -9, nullptr, false},
      {"1-", 38, 3, 0, -9, nullptr, false},
      {"1.2.3", 38, 3, 0, -9, nullptr, false},
      {"1e", 38, 3, 0, -9, nullptr, false},
      {"1e+-2", 38, 3, 0, -9, nullptr, false},
      {"e3", 38, 3, 0, -9, nullptr, false},
  };
  for (const Case& c : cases) {
    RecmgrDecimal d;
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(DecFromText(c.text, &d, c.size, c.precision, c.scale), c.answer) << c.text;
    if (c.size < 38) {
      EXPECT_EQ(d.words[0], 0x5A5A) << "written into a short buffer";
      continue;
    }
    if (c.digits == nullptr) {
      EXPECT_FALSE(DecIsValid(&d)) << c.text;
      continue;
    }
    EXPECT_EQ(ToDigits(d, 12, -4), c.digits) << c.text;
    EXPECT_EQ(DecIsNegative(&d), c.negative) << c.text;
  }
  RecmgrDecimal d = {};
  ASSERT_EQ(DecFromText("-1.50", &d, 38, 5, 2), 0);
  // The trailing zero of the fraction is not stored: -1.50 becomes -15 (0xFFF1 under a sign word
  // of 0xFFFF) at scale -1, and asking for scale -2 brings the zero back.
  EXPECT_EQ(IntegerOf(d), (Words{0xFFF1, 0xFFFF}));
  EXPECT_EQ(int16_t(d.words[1]), -1);
  EXPECT_EQ(ToDigits(d, 6, -2), "000150");
  ASSERT_EQ(DecFromText("1.239", &d, 38, 5, 2), -7);
  EXPECT_EQ(IntegerOf(d), (Words{123, 0}));
  EXPECT_EQ(int16_t(d.words[1]), -2);
}

TEST(MultiwordDecimal, SplitsTextIntoItsParts) {
  NumberTextParts parts;
  // Positions count from the start of the text, blanks included, and skip zeros that carry no
  // value: "12" starts at 5 after the blanks, the sign and "00", and "34" at 8 without its final
  // "00". The significant digits are the four of 1234.
  ASSERT_EQ(ParseNumberText("  -0012.3400e-5 ", &parts), 1);
  EXPECT_TRUE(parts.negative);
  EXPECT_EQ(parts.integerStart, 5u);
  EXPECT_EQ(parts.integerCount, 2u);
  EXPECT_EQ(parts.fractionStart, 8u);
  EXPECT_EQ(parts.fractionCount, 2u);
  EXPECT_EQ(parts.exponent, -5);
  EXPECT_EQ(parts.significant, 4u);
}

}  // namespace
