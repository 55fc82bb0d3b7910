/*
 * Checks the UTF-8 and UTF-16 conversions, the lstr comparisons, case mapping and CompareStringW,
 * mostly by walking tables of cases. Two helpers wrap each conversion in the size-query-then-fill
 * sequence that callers use. Before many calls the last error is set to a marker, so a success can
 * be shown to leave it alone and a failure to set its own code. Output buffers are likewise
 * prefilled with '#' to reveal unwanted writes.
 */
#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Differs from the error codes the tests expect, so it shows whether a call set the last error.
constexpr DWORD kUntouched = 0xdeadbeef;
// The code pages the conversions accept; the tests hold all three to the same results.
constexpr UINT kCodePages[] = {CP_ACP, CP_OEMCP, CP_UTF8};

std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// Converts with a first call that asks for the size and a second that fills exactly
// that much; checks that both succeed without touching the last error.
std::u16string to_wide(UINT cp, DWORD flags, const std::string& in) {
  SetLastError(kUntouched);
  // The explicit length lets embedded nulls through and keeps a terminator out of the count. An
  // empty `in` would fail here, because a source length of 0 is rejected.
  int needed = MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  EXPECT_GT(needed, 0) << GetLastError();
  // A failed query gives an empty buffer instead of a bad size. The '#' fill makes any unit the
  // second call leaves unwritten show up in the caller's comparison.
  std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), u'#');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), needed), needed);
  EXPECT_EQ(GetLastError(), kUntouched);
  return out;
}

// The reverse of to_wide with the same two calls. The last two arguments stay null because the
// conversion rejects anything else there.
std::string to_narrow(UINT cp, DWORD flags, const std::u16string& in) {
  SetLastError(kUntouched);
  int needed = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, nullptr);
  EXPECT_GT(needed, 0) << GetLastError();
  std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '#');
  EXPECT_EQ(WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), needed, nullptr,
                                nullptr),
            needed);
  EXPECT_EQ(GetLastError(), kUntouched);
  return out;
}

TEST(CodePageTest, AnsiAndOemAreUtf8WhateverTheProcessLocale) {
  // In the "C" locale the C library's own conversion could not be relied on for these bytes, so a
  // right answer shows that the process locale plays no part.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_EQ(GetOEMCP(), 65001u);
  // Two-byte decoding: 0xC3 gives 3 and 0xA9 gives 0x29, so 3 * 64 + 0x29 = 0xE9.
  EXPECT_EQ(to_wide(CP_ACP, 0, "\xc3\xa9"), u"\u00e9");
  EXPECT_EQ(to_narrow(CP_OEMCP, 0, u"\u00e9"), "\xc3\xa9");
}

// One text in both encodings, used in both directions. The members are string objects rather than
// pointers so that an embedded null does not cut the text short.
struct ValidCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Covers each encoded length and the top of the range. For U+1F600, subtracting 0x10000 leaves
// 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
const ValidCase kValid[] = {
    {"ascii", "abc", u"abc"},
    {"two bytes", "\xc3\xa9", u"\u00e9"},
    {"three bytes", "\xe2\x82\xac", u"\u20ac"},
    {"four bytes as a surrogate pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
    {"highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
    {"replacement character itself", "\xef\xbf\xbd", u"\uFFFD"},
    {"embedded null", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"mixed", "x\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80y", u"x\u00e9\u65e5\U0001F600y"},
};

TEST(MultiByteToWideCharTest, ConvertsValidUtf8UnderEveryCodePageAndFlag) {
  for (UINT cp : kCodePages) {
    // The strict flag must change nothing for valid text, not even for a U+FFFD that the source
    // itself contains.
    for (DWORD flags : {DWORD{0}, MB_ERR_INVALID_CHARS}) {
      for (const auto& c : kValid) {
        EXPECT_EQ(to_wide(cp, flags, c.utf8), c.utf16) << c.name << " cp " << cp << " flags " << flags;
      }
    }
  }
}

// Reads the same table the other way round, so on these texts the two conversions are held to be
// inverses.
TEST(WideCharToMultiByteTest, ConvertsValidUtf16UnderEveryCodePageAndFlag) {
  for (UINT cp : kCodePages) {
    for (DWORD flags : {DWORD{0}, WC_ERR_INVALID_CHARS}) {
      for (const auto& c : kValid) {
        EXPECT_EQ(to_narrow(cp, flags, c.utf16), c.utf8) << c.name << " cp " << cp << " flags " << flags;
      }
    }
  }
}

TEST(TextConversionTest, EveryCodePointRoundTrips) {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    // Surrogate values are not characters and have no valid UTF-8 form; including them would make
    // the strict conversion below fail.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += static_cast<char16_t>(c);
    } else {
      // Splits a code point above the BMP into its pair: U+10FFFF leaves 0xFFFFF, whose halves are
      // both 0x3FF, giving 0xDBFF and 0xDFFF.
      all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  // Strict, so a wrongly built pair fails outright instead of turning into U+FFFD. The expected
  // total is 4,382,591 bytes, well within the int that carries the length.
  std::string utf8 = to_narrow(CP_UTF8, WC_ERR_INVALID_CHARS, all);
  // 127 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte code points.
  EXPECT_EQ(utf8.size(), 127u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
  // Comparing the whole text also catches a character that converts to a wrong one of the same
  // length, which the size check would miss.
  EXPECT_EQ(to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8), all);
}

struct InvalidUtf8Case {
  const char* name;
  std::string utf8;
  std::u16string replaced;  // the result without MB_ERR_INVALID_CHARS
};

// Fixes how many U+FFFD a fault yields. A malformed sequence or a run of stray continuation bytes
// gives one, as the five-byte form shows, but a broken lead must not swallow what follows: C3 C3
// A9 gives U+FFFD and then U+00E9.
const InvalidUtf8Case kInvalidUtf8[] = {
    {"lone continuation byte", "\x80", u"\uFFFD"},
    {"continuation bytes inside ascii", "a\x80\xbfz", u"a\uFFFDz"},
    {"overlong null", "\xc0\x80", u"\uFFFD"},
    {"overlong C1 lead", "\xc1\xbf", u"\uFFFD"},
    {"overlong three bytes", "\xe0\x80\xaf", u"\uFFFD"},
    {"overlong four bytes", "\xf0\x8f\xbf\xbf", u"\uFFFD"},
    {"encoded high surrogate", "\xed\xa0\x80", u"\uFFFD"},
    {"encoded low surrogate", "\xed\xbf\xbf", u"\uFFFD"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD"},
    {"five-byte form", "\xf8\x88\x80\x80\x80", u"\uFFFD"},
    {"byte FF", "\xff", u"\uFFFD"},
    {"truncated at the end", "ab\xe2\x82", u"ab\uFFFD"},
    {"truncated before ascii", "\xe2\x82" "A", u"\uFFFDA"},
    {"lead byte before a lead byte", "\xc3\xc3\xa9", u"\uFFFD\u00e9"},
};

TEST(MultiByteToWideCharTest, InvalidUtf8BecomesReplacementOrFailsWhenStrict) {
  for (UINT cp : kCodePages) {
    for (const auto& c : kInvalidUtf8) {
      EXPECT_EQ(to_wide(cp, 0, c.utf8), c.replaced) << c.name;

      // Sixteen units are ample for each row, so a failure can only come from the text and not
      // from the buffer size.
      WCHAR buffer[16] = {u'#'};
      SetLastError(kUntouched);
      EXPECT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                    buffer, 16),
                0)
          << c.name;
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.name;
      // Reset again so the size query has to set the error itself rather than inherit it from the
      // call before.
      SetLastError(kUntouched);
      // Validity is checked before any length is answered, so a caller learns of bad text already
      // at the query.
      EXPECT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                    nullptr, 0),
                0)
          << c.name << ": the size query fails too";
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.name;
    }
  }
}

struct InvalidUtf16Case {
  const char* name;
  std::u16string utf16;
  std::string replaced;  // the result without WC_ERR_INVALID_CHARS
};

// Here each unpaired surrogate gets its own U+FFFD of three bytes, so a reversed pair gives six.
// In the last row the first high unit stands alone and the second joins the low one: 3 + 4 = 7
// bytes.
const InvalidUtf16Case kInvalidUtf16[] = {
    {"lone high surrogate", units({0xD800}), "\xef\xbf\xbd"},
    {"lone low surrogate", units({0xDC00}), "\xef\xbf\xbd"},
    {"high surrogate at the end", units({u'a', 0xDBFF}), "a\xef\xbf\xbd"},
    {"high surrogate before ascii", units({0xD83D, u'A'}), "\xef\xbf\xbd" "A"},
    {"reversed pair", units({0xDE00, 0xD83D}), "\xef\xbf\xbd\xef\xbf\xbd"},
    {"two highs then a low", units({0xD83D, 0xD83D, 0xDE00}), "\xef\xbf\xbd\xf0\x9f\x98\x80"},
};

TEST(WideCharToMultiByteTest, UnpairedSurrogateBecomesReplacementOrFailsWhenStrict) {
  for (UINT cp : kCodePages) {
    for (const auto& c : kInvalidUtf16) {
      EXPECT_EQ(to_narrow(cp, 0, c.utf16), c.replaced) << c.name;

      // The marker in the first byte shows below that a strict failure happens before anything is
      // written.
      char buffer[32] = "#";
      SetLastError(kUntouched);
      EXPECT_EQ(WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, c.utf16.data(), static_cast<int>(c.utf16.size()),
                                    buffer, 32, nullptr, nullptr),
                0)
          << c.name;
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.name;
      EXPECT_EQ(buffer[0], '#') << c.name;
    }
  }
}

TEST(MultiByteToWideCharTest, NullTerminatedSourceCountsTheTerminator) {
  SetLastError(kUntouched);
  // Four source bytes, terminator included, become three units: 'a', U+00E9 and the null.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xc3\xa9", -1, nullptr, 0), 3);
  // One unit larger than the result, so the last '#' must survive: the call writes only what it
  // counts.
  WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xc3\xa9", -1, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"a\u00e9\0#", 4));
  // Any negative length means null-terminated, as on Windows.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -7, nullptr, 0), 3);
  // The empty text still converts its terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, buffer, 4), 1);
  EXPECT_EQ(buffer[0], 0);
  // One check at the end covers every call above, since none of them should set the last error.
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST(WideCharToMultiByteTest, NullTerminatedSourceCountsTheTerminator) {
  SetLastError(kUntouched);
  // U+00E9 takes two bytes, so the count is 1 + 2 + 1 for the terminator = 4.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
  // The literal holds four '#' and its own null. That null is the fifth byte compared below; the
  // conversion writes only the first four.
  char buffer[5] = "####";
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u00e9", -1, buffer, 5, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buffer, 5), std::string("a\xc3\xa9\0\0", 5));
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST(MultiByteToWideCharTest, ShortBufferFailsAndWritesNothing) {
  // The text needs three units, 'a' and a surrogate pair. Size 2 would have room for half the
  // pair, and must fail rather than split it.
  for (int size : {1, 2}) {
    WCHAR buffer[3] = {u'#', u'#', u'#'};
    SetLastError(kUntouched);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xf0\x9f\x98\x80", 5, buffer, size), 0) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The length is compared with the capacity before any copying, so even the 'a' that would fit
    // is not written.
    EXPECT_EQ(buffer[0], u'#');
  }
  // Exactly the size needed, without room for a terminator the source does not have.
  WCHAR buffer[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xf0\x9f\x98\x80", 5, buffer, 3), 3);
  EXPECT_EQ(std::u16string(buffer, 3), u"a\U0001F600");
  // With a terminator in the count, a buffer one short fails.
  SetLastError(kUntouched);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, buffer, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(WideCharToMultiByteTest, ShortBufferFailsAndWritesNothing) {
  // The character needs four bytes; sizes 1 and 3 lie at the two ends of what is too short.
  for (int size : {1, 3}) {
    char buffer[5] = "####";
    SetLastError(kUntouched);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, buffer, size, nullptr, nullptr), 0) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    EXPECT_EQ(buffer[0], '#') << size;
  }
  // No spare byte for a terminator: with an explicit source length of 2, none is counted or
  // written.
  char exact[4];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, exact, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(exact, 4), "\xf0\x9f\x98\x80");
  char buffer[3] = "##";
  SetLastError(kUntouched);
  // "ab" with its terminator needs three bytes, one more than the buffer is said to have.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, buffer, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Shared by both directions. The sources differ in character type, so a row only says whether to
// pass null and each test supplies its own text.
struct BadCall {
  const char* name;
  UINT cp;
  DWORD flags;
  bool null_source;
  int source_length;
  bool null_dest;
  int dest_size;
  DWORD error;
};

TEST(MultiByteToWideCharTest, BadArgumentsFailWithTheWindowsError) {
  // Each row breaks a single rule and keeps the other arguments valid, so the error can be traced
  // to that argument. Bad code pages count as bad parameters, while unsupported flags have their
  // own error.
  const BadCall calls[] = {
      {"null source", CP_UTF8, 0, true, 3, false, 8, ERROR_INVALID_PARAMETER},
      {"zero source length", CP_UTF8, 0, false, 0, false, 8, ERROR_INVALID_PARAMETER},
      {"negative output size", CP_UTF8, 0, false, 3, false, -1, ERROR_INVALID_PARAMETER},
      {"null output with a size", CP_UTF8, 0, false, 3, true, 8, ERROR_INVALID_PARAMETER},
      {"code page 1252", 1252, 0, false, 3, false, 8, ERROR_INVALID_PARAMETER},
      {"code page 932", 932, 0, false, 3, false, 8, ERROR_INVALID_PARAMETER},
      {"MB_PRECOMPOSED on UTF-8", CP_UTF8, 0x1, false, 3, false, 8, ERROR_INVALID_FLAGS},
      {"MB_USEGLYPHCHARS on the ANSI page", CP_ACP, 0x4, false, 3, false, 8, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : calls) {
    WCHAR buffer[8] = {u'#'};
    SetLastError(kUntouched);
    EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.null_source ? nullptr : "abc", c.source_length,
                                  c.null_dest ? nullptr : buffer, c.dest_size),
              0)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // The marker must survive each failure; in the null output row the buffer is simply not
    // passed.
    EXPECT_EQ(buffer[0], u'#') << c.name;
  }
}

TEST(WideCharToMultiByteTest, BadArgumentsFailWithTheWindowsError) {
  // The default-character arguments stay null throughout, so they cannot be the cause of an
  // ERROR_INVALID_PARAMETER here; they have a test of their own.
  const BadCall calls[] = {
      {"null source", CP_UTF8, 0, true, 3, false, 8, ERROR_INVALID_PARAMETER},
      {"zero source length", CP_UTF8, 0, false, 0, false, 8, ERROR_INVALID_PARAMETER},
      {"negative output size", CP_UTF8, 0, false, 3, false, -1, ERROR_INVALID_PARAMETER},
      {"null output with a size", CP_UTF8, 0, false, 3, true, 8, ERROR_INVALID_PARAMETER},
      {"code page 437", 437, 0, false, 3, false, 8, ERROR_INVALID_PARAMETER},
      {"WC_NO_BEST_FIT_CHARS on UTF-8", CP_UTF8, 0x400, false, 3, false, 8, ERROR_INVALID_FLAGS},
      {"WC_COMPOSITECHECK on the OEM page", CP_OEMCP, 0x200, false, 3, false, 8, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : calls) {
    char buffer[8] = "#";
    SetLastError(kUntouched);
    EXPECT_EQ(WideCharToMultiByte(c.cp, c.flags, c.null_source ? nullptr : u"abc", c.source_length,
                                  c.null_dest ? nullptr : buffer, c.dest_size, nullptr, nullptr),
              0)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_EQ(buffer[0], '#') << c.name;
  }
}

TEST(WideCharToMultiByteTest, DefaultCharacterArgumentsMustBeNull) {
  char buffer[8];
  // Neither TRUE nor FALSE, so a write of either value would show.
  BOOL used = 7;
  for (UINT cp : kCodePages) {
    SetLastError(kUntouched);
    // The text is plain ASCII and would need no default character; passing one is enough to be
    // refused.
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", 3, buffer, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(kUntouched);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", 3, buffer, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(used, 7);
  }
}

TEST(LstrTest, LengthCountsUnitsAndNullIsEmpty) {
  SetLastError(kUntouched);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  // Length is in UTF-16 units, not characters, so one character outside the BMP counts as 2.
  EXPECT_EQ(lstrlenW(u"\U0001F600"), 2);
  EXPECT_EQ(GetLastError(), kUntouched);
}

// Holds pointers, not strings, so that a null text can be a case of its own.
struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  int sign;
};

// Reduces a result to -1, 0 or 1, so the tests depend on its sign and not its size: 5 gives 1 - 0
// = 1 and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(LstrTest, CompareOrdersByUnit) {
  // Order follows unit values, so 'B' (0x42) precedes 'a' (0x61). In the last row the emoji begins
  // with 0xD83D, below 0xE000, so the higher code point sorts first. Null equals only null and
  // precedes even the empty text.
  const CompareCase cases[] = {
      {u"abc", u"abc", 0},       {u"ab", u"abc", -1},     {u"abc", u"ab", 1},
      {u"z", u"\u00e9", -1},     {u"", u"a", -1},         {u"B", u"a", -1},
      {u"a", u"A", 1},           {nullptr, nullptr, 0},   {nullptr, u"", -1},
      {u"", nullptr, 1},         {u"\uE000", u"\U0001F600", 1},
  };
  for (const auto& c : cases) {
    // 99 stands for a null text in the message, because a string cannot be built from a null
    // pointer.
    EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.sign)
        << (c.a ? std::u16string(c.a).size() : 99) << " vs " << (c.b ? std::u16string(c.b).size() : 99);
  }
}

TEST(LstrTest, CompareIgnoringCaseFoldsBeyondAscii) {
  // Both sides are folded before units are compared. In the last row U+00C9 becomes U+00E9, which
  // is still above 'z' (0x7A).
  const CompareCase cases[] = {
      {u"Backup", u"BACKUP", 0},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
      {u"\u03c3\u03c9", u"\u03a3\u03a9", 0},
      {u"a", u"B", -1},
      {u"B", u"a", 1},
      {u"abc", u"AB", 1},
      {u"_", u"a", -1},  // folded to lower case, so '_' sorts before letters
      {nullptr, u"a", -1},
      {u"z", u"\u00c9", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.sign) << (c.a ? std::u16string(c.a).size() : 99);
  }
}

// Single units, since the mapping works on one UTF-16 unit at a time. The distance between the two
// cases varies: 32 for 'a', 1 for U+0101, and U+00FF maps up to U+0178.
struct CaseMapping {
  char16_t lower;
  char16_t upper;
};

// Pairs that map both ways.
const CaseMapping kPairs[] = {
    {u'a', u'A'},        {u'z', u'Z'},        {u'\u00e9', u'\u00c9'}, {u'\u00ff', u'\u0178'},
    {u'\u03c3', u'\u03a3'}, {u'\u044f', u'\u042f'}, {u'\u0101', u'\u0100'}, {u'\uff41', u'\uff21'},
};

// Units that neither mapping changes.
const char16_t kFixed[] = {u'0', u'@', u'[', u'`', u'{', u'\u00df', u'\u65e5', 0xD800, 0xDFFF, u'\uFFFD'};

// Carries a character in the pointer's value: 'a' becomes 0x61. As the bits above the low 16 are
// 0, the functions take it for a character and do not dereference it.
LPWSTR as_arg(char16_t c) { return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)); }

TEST(CharCaseTest, SingleCharacterFormMapsTheLowWord) {
  SetLastError(kUntouched);
  for (const auto& p : kPairs) {
    EXPECT_EQ(CharUpperW(as_arg(p.lower)), as_arg(p.upper)) << int(p.lower);
    EXPECT_EQ(CharLowerW(as_arg(p.upper)), as_arg(p.lower)) << int(p.upper);
    // A character already in the wanted case must come back unchanged.
    EXPECT_EQ(CharUpperW(as_arg(p.upper)), as_arg(p.upper)) << int(p.upper);
  }
  for (char16_t c : kFixed) {
    EXPECT_EQ(CharUpperW(as_arg(c)), as_arg(c)) << int(c);
    EXPECT_EQ(CharLowerW(as_arg(c)), as_arg(c)) << int(c);
  }
  // A null pointer is the character form of unit 0, which maps to itself, so the answer is null
  // again and no text is read.
  EXPECT_EQ(CharUpperW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST(CharCaseTest, TextFormMapsInPlaceUnderAnyProcessLocale) {
  std::setlocale(LC_ALL, "C");  // the mapping must not depend on it
  std::u16string lower;
  std::u16string upper;
  for (const auto& p : kPairs) {
    lower += p.lower;
    upper += p.upper;
  }
  std::u16string fixed(std::begin(kFixed), std::end(kFixed));
  // The emoji's two units are surrogates and must pass through untouched. The text has no null
  // unit inside, which matters because the mapping stops at the first one.
  std::u16string text = lower + fixed + u"\U0001F600";
  // The result must be the same pointer, showing that the text was changed in place and not
  // copied.
  EXPECT_EQ(CharUpperW(text.data()), text.data());
  EXPECT_EQ(text, upper + fixed + u"\U0001F600");
  // Starts from the upper-case text just made, so the pairs have to map back exactly.
  EXPECT_EQ(CharLowerW(text.data()), text.data());
  EXPECT_EQ(text, lower + fixed + u"\U0001F600");
}

TEST(CharCaseTest, BufferFormMapsExactlyTheCountGiven) {
  // The length is given because the literal would otherwise end at its embedded null.
  std::u16string text(u"ab\0cd", 5);
  // Four units are 'a', 'b', the null and 'c', so 'd' stays as it was.
  EXPECT_EQ(CharUpperBuffW(text.data(), 4), 4u);
  EXPECT_EQ(text, std::u16string(u"AB\0Cd", 5)) << "it runs past a null unit";
  EXPECT_EQ(CharLowerBuffW(text.data(), 1), 1u);
  EXPECT_EQ(text, std::u16string(u"aB\0Cd", 5));
  EXPECT_EQ(CharUpperBuffW(text.data(), 0), 0u);
  // A null text answers 0 rather than the length passed in.
  EXPECT_EQ(CharUpperBuffW(nullptr, 5), 0u);
  EXPECT_EQ(CharLowerBuffW(nullptr, 5), 0u);
}

// A length of -1 means null-terminated, and `result` is the exact CSTR value, not just a sign.
struct CompareStringCase {
  const char* name;
  DWORD flags;
  const char16_t* a;
  int a_length;
  const char16_t* b;
  int b_length;
  int result;
};

TEST(CompareStringWTest, OrdersByUpperCaseThenLowerCaseFirst) {
  // Letters decide first: "Ab" precedes "ac" because B is below C. Only when the upper-case forms
  // match does case count: "aB" and "Ab" are both "AB", and at the first differing unit 'a' is the
  // lower-case one, so it comes first. '_' (0x5F) follows 'A' (0x41) here, the reverse of
  // lstrcmpiW, which folds to lower case.
  const CompareStringCase cases[] = {
      {"lower before upper", 0, u"a", -1, u"A", -1, CSTR_LESS_THAN},
      {"letters before case", 0, u"A", -1, u"b", -1, CSTR_LESS_THAN},
      {"lower b before upper B", 0, u"b", -1, u"B", -1, CSTR_LESS_THAN},
      {"upper after lower", 0, u"B", -1, u"b", -1, CSTR_GREATER_THAN},
      {"longer after its prefix", 0, u"abc", -1, u"ab", -1, CSTR_GREATER_THAN},
      {"letter order beats case later on", 0, u"Ab", -1, u"ac", -1, CSTR_LESS_THAN},
      {"case decides at the first differing unit", 0, u"aB", -1, u"Ab", -1, CSTR_LESS_THAN},
      {"equal", 0, u"Backup", -1, u"Backup", -1, CSTR_EQUAL},
      {"ignoring case", NORM_IGNORECASE, u"a", -1, u"A", -1, CSTR_EQUAL},
      {"ignoring case beyond ascii", NORM_IGNORECASE, u"\u00c9mile", -1, u"\u00e9MILE", -1, CSTR_EQUAL},
      {"ignoring case still orders letters", NORM_IGNORECASE, u"a", -1, u"B", -1, CSTR_LESS_THAN},
      {"underscore after letters under upper-case order", 0, u"_", -1, u"a", -1, CSTR_GREATER_THAN},
      {"explicit lengths shorter than the texts", 0, u"abcX", 3, u"abcY", 3, CSTR_EQUAL},
      {"explicit length cuts one side", 0, u"abc", 2, u"abc", -1, CSTR_LESS_THAN},
      {"explicit lengths pass a null unit", 0, u"a\0b", 3, u"a\0c", 3, CSTR_LESS_THAN},
      {"null with length zero is empty", 0, nullptr, 0, u"", -1, CSTR_EQUAL},
      {"empty before text", 0, u"", 0, u"a", -1, CSTR_LESS_THAN},
  };
  for (const auto& c : cases) {
    SetLastError(kUntouched);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.a_length, c.b, c.b_length), c.result) << c.name;
    // Checked for unequal results too, since less and greater are successes and only 0 is a
    // failure.
    EXPECT_EQ(GetLastError(), kUntouched) << c.name;
  }
}

TEST(CompareStringWTest, IgnoresTheLocale) {
  // The order of 'a' and 'A' must be the same for each of these ids.
  for (LCID locale : {LCID{0}, LOCALE_USER_DEFAULT, LCID{0x0411}}) {
    EXPECT_EQ(CompareStringW(locale, 0, u"a", -1, u"A", -1), CSTR_LESS_THAN) << locale;
  }
}

TEST(CompareStringWTest, BadArgumentsFailWithTheWindowsError) {
  // Only a length of 0 lets a null text count as empty. The second row shows that -1 does not, as
  // there is no terminator to look for.
  const CompareStringCase cases[] = {
      {"null first text with a length", 0, nullptr, 2, u"ab", -1, 0},
      {"null second text null-terminated", 0, u"ab", -1, nullptr, -1, 0},
  };
  for (const auto& c : cases) {
    SetLastError(kUntouched);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.a_length, c.b, c.b_length), 0) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name;
  }
  // Each mask has a bit other than NORM_IGNORECASE; in the last one the accepted flag does not
  // excuse the extra bit.
  for (DWORD flags : {DWORD{0x2} /* NORM_IGNORENONSPACE */, DWORD{0x10000000} /* SORT_DIGITSASNUMBERS */,
                      NORM_IGNORECASE | 0x4}) {
    SetLastError(kUntouched);
    // The texts are equal and would give CSTR_EQUAL, so the 0 comes from the flag check.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, u"a", -1, u"a", -1), 0) << flags;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS) << flags;
  }
}

}  // namespace
