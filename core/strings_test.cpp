/*
 * Runs the text functions of vq_string.h on fixed inputs and compares results, end pointers and
 * the memory left behind. Larger input sets are tables walked by one loop, which reports the index
 * of a failing row as "case". Output buffers are often filled with a sentinel first, so a missing
 * terminator or a write past the limit shows up in the comparison. Tests that depend on non-ASCII
 * case mapping hold a locale guard for their whole body, and must check that the locale was
 * available before they trust a result. Two tests feed one conversion's output to its inverse.
 */
#include "core/vq_string.h"

#include <gtest/gtest.h>

#include <wctype.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

using std::u16string;

// A buffer with room to spare, filled with a sentinel so that every unit written is
// visible, including units written past what the call was allowed to touch.
constexpr char16_t kSentinel = u'#';
// The size counts the sentinel units alone. Tests compare the whole string with an expected one of
// the same size, so untouched units are checked as well.
u16string wide_buffer(size_t n) { return u16string(n, kSentinel); }

// Case mapping follows LC_CTYPE: these tests run under C.UTF-8, which every glibc
// machine has, and put the caller's locale back afterwards.
class Utf8CaseLocale {
 public:
  // The name is copied into a std::string because a later setlocale call may overwrite the storage
  // that the returned pointer refers to. It must be saved before the body switches the locale.
  Utf8CaseLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    available_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~Utf8CaseLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  // False means that the switch failed and the earlier locale is still in force, so the tests
  // assert this before they compare any mapping.
  bool available() const { return available_; }

 private:
  std::string saved_;
  bool available_ = false;
};

TEST(StrLenTest, CountsUnitsBeforeTheTerminator) {
  struct Case {
    const char16_t* text;
    size_t units;
  };
  // Units are counted, not characters: U+1F600 is a surrogate pair and counts 2, while U+00E9 and
  // U+20AC take one unit each.
  const Case cases[] = {{u"", 0}, {u"a", 1}, {u"backup", 6}, {u"\u00e9\u20ac", 2}, {u"\U0001F600", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(VQStrLenW(c.text), c.units);
    EXPECT_EQ(VQStrLenW_32(c.text), c.units);
  }
  EXPECT_EQ(VQStrLenW(nullptr), 0u);
  EXPECT_EQ(VQStrLenW_32(nullptr), 0u);
}

TEST(StrLenTest, NarrowCountsBytes) {
  EXPECT_EQ(VQStrLenA(""), 0u);
  EXPECT_EQ(VQStrLenA("abc"), 3u);
  EXPECT_EQ(VQStrLenA("\xc3\xa9"), 2u);
  // The euro sign takes three bytes in UTF-8, and the exclamation mark makes four.
  EXPECT_EQ(VQStrLenA_32("\xe2\x82\xac!"), 4u);
  EXPECT_EQ(VQStrLenA(nullptr), 0u);
  EXPECT_EQ(VQStrLenA_32(nullptr), 0u);
}

TEST(StrCmpTest, OrdersByUnsignedUnitsAndAnswersOnlyTheSign) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int32_t expected;
  };
  const Case cases[] = {
      {u"abc", u"abc", 0},
      {u"ab", u"abc", -1},
      {u"abc", u"ab", 1},
      {u"\u00e9", u"z", 1},        // U+00E9 sorts after z: no linguistic order
      {u"a", u"z", -1},            // -1, not the difference of the units
      {u"\uffff", u"a", 1},        // units are unsigned
      {u"\xd800", u"\xe000", -1},  // surrogates compare as plain units
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"Backup", u"backup", -1},
      {nullptr, u"", 0},  // null counts as the empty text
      {nullptr, u"a", -1},
      {u"a", nullptr, 1},
  };
  for (const Case& c : cases) {
    // The exact value is compared, not its sign, because VQStrCmpW promises -1, 0 or 1.
    EXPECT_EQ(VQStrCmpW(c.a, c.b), c.expected) << "case " << (&c - cases);
  }
}

TEST(StrNICmpTest, FoldsToLowerCaseForAtMostNCharacters) {
  // The row with U+00E9 against U+00C9 needs this locale: in the plain "C" locale the two would
  // not fold together.
  Utf8CaseLocale locale;
  ASSERT_TRUE(locale.available());
  struct Case {
    const char16_t* a;
    const char16_t* b;
    size_t n;
    int sign;
  };
  const Case cases[] = {
      {u"Backup", u"BACKUP", 6, 0}, {u"Backup", u"BACKUP", 100, 0},  // n beyond both: compares up to the terminators
      {u"ab", u"ABC", 100, -1},     {u"abc", u"AB", 100, 1},        {u"abc", u"ABD", 2, 0}, {u"abc", u"ABD", 3, -1},
      {u"x", u"y", 0, 0},           {u"a\u00e9", u"A\u00c9", 2, 0},  // folding follows the locale outside ASCII
      {u"[", u"a", 1, -1},                                           // '[' (0x5B) against 'a' (0x61), not against 'A'
      {nullptr, u"", 5, 0},         {nullptr, u"a", 5, -1},
  };
  for (const Case& c : cases) {
    int32_t r = VQStrNICmpW(c.a, c.b, c.n);
    // VQStrNICmpW answers with a difference of units, so only its sign is compared; the raw value
    // is printed on failure.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "case " << (&c - cases) << " answered " << r;
  }
}

TEST(StrNICmpATest, FoldsAsciiLettersOnlyForAtMostNBytes) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int sign;
  };
  // The limit decides the second and third rows: five bytes end at the colon and compare equal,
  // while the sixth reaches x against y. In the UTF-8 row the second bytes are not folded, and
  // 0xA9 - 0x89 = 32 gives a positive sign.
  const Case cases[] = {
      {"tvrn://", "TVRN://", 7, 0}, {"TvRn:x", "tvrn:y", 5, 0}, {"tvrn:x", "tvrn:y", 6, -1},
      {"ab", "ABC", 100, -1},       {"abc", "AB", 100, 1},      {"x", "y", 0, 0},
      {"[", "a", 1, -1},            // '[' (0x5B) against 'a' (0x61), not against 'A'
      {"\xc3\xa9", "\xc3\x89", 2, 1},  // UTF-8 bytes compare as written, unsigned
      {nullptr, "", 5, 0},          {nullptr, "a", 5, -1},
  };
  for (const Case& c : cases) {
    int32_t r = VQStrNICmpA(c.a, c.b, c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "case " << (&c - cases) << " answered " << r;
  }
}

TEST(StrCpyTest, CopiesWithTheTerminatorAndReturnsTheDestination) {
  u16string buffer = wide_buffer(8);
  EXPECT_EQ(VQStrCpyW(buffer.data(), u"abc"), buffer.data());
  // The explicit length 8 is needed because the literal holds a zero; without it the expected
  // string would end after "abc".
  EXPECT_EQ(buffer, u16string(u"abc\0####", 8));
  EXPECT_EQ(VQStrCpyW(buffer.data(), nullptr), buffer.data());
  // A null source writes just the terminator.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(VQStrCpyW(nullptr, u"abc"), nullptr);

  char narrow[8];
  std::memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(VQStrCpyA(narrow, "xyz"), narrow);
  // Five bytes cover the text, its terminator and the first byte after it, which must still be the
  // sentinel.
  EXPECT_EQ(std::string(narrow, 5), std::string("xyz\0#", 5));
  EXPECT_EQ(VQStrCpyA(nullptr, "xyz"), nullptr);
}

TEST(StrNCpyTest, FillsUpToNAndWritesNoTerminatorWhenTheTextIsAsLong) {
  struct Case {
    const char16_t* source;
    size_t n;
    u16string expected;  // the first 8 units of the buffer afterwards
  };
  const Case cases[] = {
      {u"abcdef", 3, u16string(u"abc#####", 8)},  // n below the length: no terminator
      {u"abc", 3, u16string(u"abc#####", 8)},     // n equal to the length: none either
      {u"ab", 5, u16string(u"ab\0\0\0###", 8)},   // shorter: zeros up to n, nothing past it
      {u"", 2, u16string(u"\0\0######", 8)},     {u"abc", 0, u16string(u"########", 8)},
      {nullptr, 2, u16string(u"\0\0######", 8)},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each row keeps what an earlier row wrote from hiding a missing or extra
    // write.
    u16string buffer = wide_buffer(8);
    EXPECT_EQ(VQStrNCpyW(buffer.data(), c.source, c.n), buffer.data());
    EXPECT_EQ(buffer, c.expected) << "case " << (&c - cases);
  }
  EXPECT_EQ(VQStrNCpyW(nullptr, u"abc", 3), nullptr);
}

TEST(StrCatTest, AppendsAtTheTerminator) {
  // Ten units hold "backup" and its terminator, with three sentinels left to show a write past the
  // end.
  u16string buffer = wide_buffer(10);
  VQStrCpyW(buffer.data(), u"back");
  EXPECT_EQ(VQStrCatW(buffer.data(), u"up"), buffer.data());
  EXPECT_EQ(buffer, u16string(u"backup\0###", 10));
  // Appending a null or an empty text rewrites the terminator where it already stands, so the
  // buffer compares equal to the one before.
  VQStrCatW(buffer.data(), nullptr);
  VQStrCatW(buffer.data(), u"");
  EXPECT_EQ(buffer, u16string(u"backup\0###", 10));
  EXPECT_EQ(VQStrCatW(nullptr, u"x"), nullptr);
}

struct ToLongCase {
  const char16_t* text;
  int32_t radix;
  int32_t value;
  // An offset from the start of text. It is 0 when no number was found, even if blanks or a sign
  // came first.
  size_t end;  // units taken
};

TEST(StrToLTest, ParsesLikeTheCRuntimeIn32Bits) {
  const ToLongCase cases[] = {
      {u"  -12x", 10, -12, 5},
      {u"0x1F", 16, 31, 4},
      {u"0X1f", 16, 31, 4},
      {u"1F", 16, 31, 2},
      {u"0x1F", 0, 31, 4},
      {u"017", 0, 15, 3},
      {u"019", 0, 1, 2},  // octal stops at the 9
      {u"17", 0, 17, 2},
      {u"0x", 16, 0, 1},  // "0" then an "x" that starts no number
      {u"0xg", 0, 0, 1},
      {u"0x1F", 10, 0, 1},
      {u"+7", 10, 7, 2},
      {u"\t\n\v\f\r 5", 10, 5, 7},
      {u"zz", 36, 1295, 2},
      {u"Zz", 36, 1295, 2},
      {u"1012", 2, 5, 3},
      {u"2147483647", 10, INT32_MAX, 10},
      {u"2147483648", 10, INT32_MAX, 10},  // overflow saturates, digits still taken
      {u"99999999999999999999x", 10, INT32_MAX, 20},
      {u"-2147483648", 10, INT32_MIN, 11},
      {u"-2147483649", 10, INT32_MIN, 11},
      {u"-21474836480", 10, INT32_MIN, 12},
      {u"ffffffff", 16, INT32_MAX, 8},
      {u"-80000000", 16, INT32_MIN, 9},
      {u"", 10, 0, 0},  // no digits: 0 and the end at the start, not after blanks or sign
      {u"   ", 10, 0, 0},
      {u"  -", 10, 0, 0},
      {u"- 5", 10, 0, 0},
      {u"\u00a05", 10, 0, 0},  // only the "C" locale's white space is skipped
      {u"\uff15", 10, 0, 0},   // a full-width digit is no digit
      {u"12", 1, 0, 0},        // invalid radixes
      {u"12", 37, 0, 0},
      {u"12", -2, 0, 0},
  };
  for (const ToLongCase& c : cases) {
    // The odd start value is no address a parse could yield, so a call that forgets to store the
    // end fails the check below.
    char16_t* end = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(VQStrToLW(c.text, &end, c.radix), c.value) << "case " << (&c - cases);
    EXPECT_EQ(end, c.text + c.end) << "case " << (&c - cases);
    // The end pointer is optional, and leaving it out must not change the value.
    EXPECT_EQ(VQStrToLW(c.text, nullptr, c.radix), c.value);
  }
  char16_t* end = reinterpret_cast<char16_t*>(1);
  EXPECT_EQ(VQStrToLW(nullptr, &end, 10), 0);
  // With a null text there is no position to report, so the end is set to null and does not keep
  // its earlier value.
  EXPECT_EQ(end, nullptr);
}

TEST(StrToULTest, NegatesIn32BitsAndSaturatesAtAllOnes) {
  struct Case {
    const char16_t* text;
    int32_t radix;
    uint32_t value;
    size_t end;
  };
  // A minus sign negates modulo 2^32: "-4294967295" gives 2^32 - 4294967295 = 1. "-4294967296" is
  // already out of range before the sign is applied, so it saturates at 0xFFFFFFFF and is not
  // negated.
  const Case cases[] = {
      {u"4294967295", 10, 0xFFFFFFFFu, 10},
      {u"4294967296", 10, 0xFFFFFFFFu, 10},
      {u"-1", 10, 0xFFFFFFFFu, 2},
      {u"-4294967295", 10, 1u, 11},
      {u"-4294967296", 10, 0xFFFFFFFFu, 11},
      {u"ffffffff", 16, 0xFFFFFFFFu, 8},
      {u" 0x10 ", 0, 16u, 5},
      {u"65537", 10, 65537u, 5},
      {u"abc", 10, 0u, 0},
  };
  for (const Case& c : cases) {
    char16_t* end = nullptr;
    EXPECT_EQ(VQStrToULW(c.text, &end, c.radix), c.value) << "case " << (&c - cases);
    EXPECT_EQ(end, c.text + c.end) << "case " << (&c - cases);
  }
  EXPECT_EQ(VQStrToULW(nullptr, nullptr, 10), 0u);
}

TEST(StrToITest, DecimalOnlyAndSaturating) {
  EXPECT_EQ(VQStrToIW(u"42"), 42);
  EXPECT_EQ(VQStrToIW(u" -7z"), -7);
  // The blank before the number is skipped and the parse stops at the z.
  EXPECT_EQ(VQStrToIW(u"0x10"), 0);
  // The radix is fixed at 10, so a leading 0 does not select octal as it does with radix 0, and in
  // "0x10" above the parse stops at the x.
  EXPECT_EQ(VQStrToIW(u"010"), 10);
  EXPECT_EQ(VQStrToIW(u"99999999999"), INT32_MAX);
  EXPECT_EQ(VQStrToIW(u"-99999999999"), INT32_MIN);
  EXPECT_EQ(VQStrToIW(u""), 0);
  EXPECT_EQ(VQStrToIW(nullptr), 0);
}

TEST(LToStrTest, WritesDigitsAndAMinusOnlyInRadix10) {
  struct Case {
    int32_t value;
    int32_t radix;
    u16string text;
  };
  // Outside radix 10 a negative value is written as its unsigned 32-bit pattern: -8 is 4294967288,
  // which is 37777777770 in octal.
  const Case cases[] = {
      {-1, 16, u"ffffffff"},  // the 32-bit pattern, not sixteen f
      {-1, 10, u"-1"},
      {0, 10, u"0"},
      {0, 2, u"0"},
      {255, 16, u"ff"},
      {35, 36, u"z"},
      {-1, 36, u"1z141z3"},
      {INT32_MAX, 10, u"2147483647"},
      {INT32_MIN, 10, u"-2147483648"},
      {INT32_MIN, 16, u"80000000"},
      {INT32_MIN, 2, u"1" + u16string(31, u'0')},
      {-1, 2, u16string(32, u'1')},  // the longest text: 32 digits and the terminator
      {-8, 8, u"37777777770"},
      {5, 1, u""},  // invalid radixes write the empty text
      {5, 37, u""},
  };
  for (const Case& c : cases) {
    // The longest text, 32 binary digits, takes 33 units with its terminator; the remaining 7 must
    // keep the sentinel.
    u16string buffer = wide_buffer(40);
    EXPECT_EQ(VQLToStrW(c.value, buffer.data(), c.radix), buffer.data());
    // The string is built from the pointer and so ends at the first zero; a missing terminator
    // would add sentinels to it and fail the comparison.
    EXPECT_EQ(u16string(buffer.data()), c.text) << "case " << (&c - cases);
    // The terminator follows the digits and nothing beyond the 33 units is touched.
    EXPECT_EQ(buffer.substr(33), u16string(7, kSentinel));
  }
  EXPECT_EQ(VQLToStrW(1, nullptr, 10), nullptr);
}

TEST(LToStrTest, ReadsBackThroughStrToL) {
  // The set holds zero, both signs of small and large values, and the two ends of the 32-bit
  // range.
  const int32_t values[] = {0, 1, -1, 7, -7, 1000, 123456789, -123456789, INT32_MAX, INT32_MIN, 0x55AA55AA};
  for (int32_t radix = 2; radix <= 36; ++radix) {
    for (int32_t v : values) {
      // Exactly the longest possible text with its terminator, which radix 2 needs for the
      // negative values.
      char16_t buffer[33];
      VQLToStrW(v, buffer, radix);
      char16_t* end = nullptr;
      // The unsigned parser is used because -1 in radix 16 is "ffffffff", which VQStrToLW would
      // saturate at INT32_MAX. In radix 10 the text is "-1", and negation modulo 2^32 gives the
      // same pattern.
      EXPECT_EQ(VQStrToULW(buffer, &end, radix), static_cast<uint32_t>(v)) << v << " radix " << radix;
      // The parse must take the whole text, so that a matching value cannot come from a part of
      // it.
      EXPECT_EQ(*end, 0);
    }
  }
}

TEST(UnicodeToAnsiTest, ConvertsToUtf8WithinTheSize) {
  struct Case {
    const char16_t* source;
    size_t size;
    size_t result;
    std::string expected;  // the first 8 bytes of the buffer afterwards
  };
  // The size limits the bytes written, and a character is written whole or not at all. "a" with
  // the euro sign needs 1 + 3 = 4 bytes, so with size 3 only "a" and a terminator are written, and
  // with size 1 the "a" fills the buffer and no terminator follows. An unpaired surrogate answers
  // SIZE_MAX, but what was converted before it stays in the buffer, terminated.
  const Case cases[] = {
      {u"abc", 8, 3, std::string("abc\0####", 8)},
      {u"\u00e9\u20ac", 8, 5, std::string("\xc3\xa9\xe2\x82\xac\0##", 8)},
      {u"\U0001F600", 8, 4, std::string("\xf0\x9f\x98\x80\0###", 8)},
      {u"abc", 3, 3, std::string("abc#####", 8)},       // exactly full: no terminator
      {u"a\u20ac", 3, 1, std::string("a\0######", 8)},  // the euro sign does not fit whole
      {u"a\u20ac", 1, 1, std::string("a#######", 8)},
      {u"", 8, 0, std::string("\0#######", 8)},
      {u"abc", 0, 0, std::string("########", 8)},
      {nullptr, 8, 0, std::string("\0#######", 8)},
      {u"a\xd800", 8, SIZE_MAX, std::string("a\0######", 8)},       // unpaired high surrogate at the end
      {u"a\xd800z", 8, SIZE_MAX, std::string("a\0######", 8)},      // high surrogate without low
      {u"\xdc00", 8, SIZE_MAX, std::string("\0#######", 8)},        // low surrogate alone
      {u"\xdc00\xd800", 8, SIZE_MAX, std::string("\0#######", 8)},  // a pair in the wrong order
  };
  for (const Case& c : cases) {
    std::string buffer(16, '#');
    EXPECT_EQ(VQUnicodeToAnsi(buffer.data(), c.source, c.size), c.result) << "case " << (&c - cases);
    EXPECT_EQ(buffer.substr(0, 8), c.expected) << "case " << (&c - cases);
    // No row passes a size above 8, so the second half of the buffer must be untouched.
    EXPECT_EQ(buffer.substr(8), std::string(8, '#'));
  }
}

TEST(UnicodeToAnsiTest, NullDestinationAsksForTheByteCount) {
  // The four characters take 1 + 2 + 3 + 4 = 10 bytes. The terminator is not counted, and the size
  // of 0 does not limit the count.
  EXPECT_EQ(VQUnicodeToAnsi(nullptr, u"a\u00e9\u20ac\U0001F600", 0), 10u);
  // Counting also detects malformed text, here a low surrogate without its high one.
  EXPECT_EQ(VQUnicodeToAnsi(nullptr, u"ok\xdfff", 0), SIZE_MAX);
}

TEST(AnsiToUnicodeTest, DecodesUtf8AndReplacesEachInvalidSequence) {
  struct Case {
    const char* source;
    size_t size;
    size_t result;
    u16string expected;  // the first 6 units of the buffer afterwards
  };
  // Sizes and results count UTF-16 units, so U+1F600 counts 2; after an "a" it would need 3 and is
  // left out when the size is 2. A malformed sequence becomes one U+FFFD and decoding goes on
  // behind it. The literal for the lone 0xE9 byte is split because "a" and "b" are hex digits and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"abc", 6, 3, u16string(u"abc\0##", 6)},
      {"\xc3\xa9\xe2\x82\xac", 6, 2, u16string(u"\u00e9\u20ac\0###", 6)},
      {"\xf0\x9f\x98\x80", 6, 2, u16string(u"\U0001F600\0###", 6)},
      {"abc", 3, 3, u16string(u"abc###", 6)},                 // exactly full: no terminator
      {"a\xf0\x9f\x98\x80", 2, 1, u16string(u"a\0####", 6)},  // a pair is never split
      {"\xc0\x80", 6, 1, u16string(u"\ufffd\0####", 6)},      // overlong NUL
      {"\xe9"
       "ab",
       6, 3, u16string(u"\ufffdab\0##", 6)},                      // Latin-1 byte: ASCII after it survives
      {"\xed\xa0\x80", 6, 1, u16string(u"\ufffd\0####", 6)},      // encoded surrogate
      {"\xf4\x90\x80\x80", 6, 1, u16string(u"\ufffd\0####", 6)},  // past U+10FFFF
      {"\x80x", 6, 2, u16string(u"\ufffdx\0###", 6)},             // stray continuation byte
      {"\xe2\x82", 6, 1, u16string(u"\ufffd\0####", 6)},          // cut at the terminator
      {"\xf8\x88\x80\x80\x80", 6, 1, u16string(u"\ufffd\0####", 6)},
      {"", 6, 0, u16string(u"\0#####", 6)},
      {nullptr, 6, 0, u16string(u"\0#####", 6)},
  };
  for (const Case& c : cases) {
    u16string buffer = wide_buffer(12);
    EXPECT_EQ(VQAnsiToUnicode(buffer.data(), c.source, c.size), c.result) << "case " << (&c - cases);
    EXPECT_EQ(buffer.substr(0, 6), c.expected) << "case " << (&c - cases);
    // The largest size passed is 6, so units 6 to 11 must still be sentinels.
    EXPECT_EQ(buffer.substr(6), u16string(6, kSentinel));
  }
  // The result is 1 + 1 + 2 = 4 units, with the last character counted as a surrogate pair.
  EXPECT_EQ(VQAnsiToUnicode(nullptr, "a\xc3\xa9\xf0\x9f\x98\x80", 0), 4u);
}

TEST(AnsiConversionTest, RoundTripsEveryScalarValueClass) {
  // The text mixes characters of one, two, three and four UTF-8 bytes, and includes the first and
  // last code points that need a surrogate pair.
  const u16string text = u"plain \u00e9\u00df\u0416\u20ac\uffee \U00010000\U0001F600\U0010FFFF";
  char narrow[64];
  // The text becomes 31 bytes, so 64 leave room for the terminator that the next conversion relies
  // on.
  size_t bytes = VQUnicodeToAnsi(narrow, text.c_str(), sizeof narrow);
  // An assertion rather than an expectation: after a failed conversion the comparisons below would
  // say nothing.
  ASSERT_NE(bytes, SIZE_MAX);
  char16_t wide[64];
  EXPECT_EQ(VQAnsiToUnicode(wide, narrow, 64), text.size());
  EXPECT_EQ(u16string(wide), text);
}

TEST(CaseTest, AsciiIsExactAndNoUnitIsEverBroken) {
  Utf8CaseLocale locale;
  ASSERT_TRUE(locale.available());
  // The counter is wider than a unit on purpose: a char16_t would wrap from 0xFFFF to 0 and the
  // loop would never end.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    auto c = static_cast<char16_t>(u);
    char16_t up = VQToUpperW(c);
    char16_t low = VQToLowerW(c);
    if (u < 0x80) {
      // The expected value is computed without towupper, so ASCII is held to its fixed mapping
      // whatever the locale says.
      EXPECT_EQ(static_cast<uint32_t>(up), (u >= 'a' && u <= 'z') ? u - 32 : u);
      EXPECT_EQ(static_cast<uint32_t>(low), (u >= 'A' && u <= 'Z') ? u + 32 : u);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Changing a surrogate would break the pair it belongs to, so both directions must return it
      // as it came.
      EXPECT_EQ(up, c);
      EXPECT_EQ(low, c);
    } else {
      // The locale's own mapping, whenever it stays a BMP character.
      wint_t expected_up = towupper(u);
      wint_t expected_low = towlower(u);
      // States the rule anew instead of calling the code under test: a mapping counts only if it
      // fits one unit and is no surrogate, otherwise the character is expected back unchanged.
      auto keeps_utf16 = [](wint_t r) { return r <= 0xFFFF && !(r >= 0xD800 && r <= 0xDFFF); };
      EXPECT_EQ(static_cast<wint_t>(up), keeps_utf16(expected_up) ? expected_up : u) << u;
      EXPECT_EQ(static_cast<wint_t>(low), keeps_utf16(expected_low) ? expected_low : u) << u;
    }
  }
  // The loop takes its expected values from towupper and towlower themselves, so it would pass
  // even if the locale mapped nothing outside ASCII. These fixed pairs would not.
  EXPECT_EQ(VQToUpperW(u'\u00e9'), u'\u00c9');
  EXPECT_EQ(VQToLowerW(u'\u00c9'), u'\u00e9');
  EXPECT_EQ(VQToUpperW(u'\u0436'), u'\u0416');
}

TEST(CaseTest, MapsTextsInPlace) {
  Utf8CaseLocale locale;
  ASSERT_TRUE(locale.available());
  // The unpaired surrogate before the exclamation mark must pass through both mappings, and must
  // not stop the characters after it from being reached.
  u16string text = u"Stashwell \u00e9t\u00e9 \xd800!";
  EXPECT_EQ(VQStrToUpperW(text.data()), text.data());
  EXPECT_EQ(text, u"STASHWELL \u00c9T\u00c9 \xd800!");
  EXPECT_EQ(VQStrToLowerW(text.data()), text.data());
  EXPECT_EQ(text, u"stashwell \u00e9t\u00e9 \xd800!");
  EXPECT_EQ(VQStrToUpperW(nullptr), nullptr);
  EXPECT_EQ(VQStrToLowerW(nullptr), nullptr);
}

TEST(SearchTest, FindsAsTheCRuntimeDoes) {
  const char16_t* text = u"a\\b\\c";
  // The backslashes are at indexes 1 and 3, so the forward and backward searches must give
  // different answers.
  EXPECT_EQ(VQStrChrW(text, u'\\'), text + 1);
  EXPECT_EQ(VQStrRChrW(text, u'\\'), text + 3);
  EXPECT_EQ(VQStrChrW(text, u'x'), nullptr);
  EXPECT_EQ(VQStrRChrW(text, u'x'), nullptr);
  EXPECT_EQ(VQStrChrW(text, 0), text + 5);  // the terminator can be found
  EXPECT_EQ(VQStrRChrW(text, 0), text + 5);
  EXPECT_EQ(VQStrChrW(nullptr, u'a'), nullptr);
  EXPECT_EQ(VQStrRChrW(nullptr, u'a'), nullptr);

  const char* narrow = "dfl.txt";
  EXPECT_EQ(VQStrChrA(narrow, '.'), narrow + 3);
  EXPECT_EQ(VQStrChrA(narrow, 'z'), nullptr);
  EXPECT_EQ(VQStrChrA(narrow, 0), narrow + 7);
  EXPECT_EQ(VQStrChrA(nullptr, 'a'), nullptr);

  const char16_t* hay = u"aaab swevent.log";
  // The match overlaps a failed attempt: at index 0 "aaa" differs from "aab" in its last unit, and
  // the search must try again from index 1, not from behind the failed part.
  EXPECT_EQ(VQStrStrW(hay, u"aab"), hay + 1);
  EXPECT_EQ(VQStrStrW(hay, u"swevent"), hay + 5);
  EXPECT_EQ(VQStrStrW(hay, u""), hay);
  EXPECT_EQ(VQStrStrW(hay, nullptr), hay);
  // The search compares units exactly, without case folding.
  EXPECT_EQ(VQStrStrW(hay, u"SWEVENT"), nullptr);
  EXPECT_EQ(VQStrStrW(u"ab", u"abc"), nullptr);
  EXPECT_EQ(VQStrStrW(nullptr, u"a"), nullptr);
}

// Quotes have no special meaning, so "x y" in quotes is split at its blank into two tokens that
// keep one quote each.
TEST(StrTokTest, SkipsLeadingDelimitersAndEndsTokensInPlace) {
  u16string line = u"  -on  \"x y\",z ";
  // The tokeniser writes zeros into the text, so it works on the string's own buffer and not on a
  // literal.
  char16_t* cursor = line.data();
  std::vector<u16string> tokens;
  while (char16_t* token = VQStrTokW(&cursor, u" ,")) tokens.emplace_back(token);
  // The comma directly after the closing quote ends that token, and the run of two blanks before
  // the opening quote yields no empty token.
  EXPECT_EQ(tokens, (std::vector<u16string>{u"-on", u"\"x", u"y\"", u"z"}));
  EXPECT_EQ(*cursor, 0);
  // The blank after z was overwritten and stepped over, which leaves the cursor on the terminator.
  // The size of the string is unchanged by the zeros inside it.
  EXPECT_EQ(cursor, line.data() + line.size());
  EXPECT_EQ(VQStrTokW(&cursor, u" "), nullptr);  // stays at the end

  // The cursor moves just past the delimiter that ended the token.
  u16string two = u"a  b";
  cursor = two.data();
  EXPECT_EQ(u16string(VQStrTokW(&cursor, u" ")), u"a");
  // The blank at index 1 was replaced by a zero, and the cursor is on the second blank, which the
  // next call skips as a leading delimiter.
  EXPECT_EQ(cursor, two.data() + 2);
  EXPECT_EQ(u16string(VQStrTokW(&cursor, u" ")), u"b");

  u16string blanks = u"   ";
  cursor = blanks.data();
  EXPECT_EQ(VQStrTokW(&cursor, u" "), nullptr);
  // Even a call that finds no token moves the cursor, here over three blanks to the terminator, so
  // a repeated call has nothing left to skip.
  EXPECT_EQ(cursor, blanks.data() + 3);

  u16string whole = u"a b";
  cursor = whole.data();
  EXPECT_EQ(u16string(VQStrTokW(&cursor, nullptr)), u"a b");  // no delimiters: one token
  EXPECT_EQ(VQStrTokW(nullptr, u" "), nullptr);
  // A null cursor variable is accepted like a null pointer to one, and both answer null.
  cursor = nullptr;
  EXPECT_EQ(VQStrTokW(&cursor, u" "), nullptr);
}

}  // namespace
