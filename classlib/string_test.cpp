/*
 * Checks String through its class methods, its operators and the IVQCharBuffer interface, inside a
 * library that one global environment initializes before the tests and shuts down after them. Many
 * tests are tables whose rows run in a loop under a trace message, so a failure shows which inputs
 * caused it. Contents are compared through text(), while sharing and copying are observed by
 * comparing getData() addresses. A change to the buffer handling can therefore fail a test even
 * when every text stays correct.
 */
#include "classlib/string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "classlib/class.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/testing/string_text.h"
#include "classlib/vqcl_init.h"
#include "classlib/testing/decimal_comma_locale.h"

namespace vq {
namespace {

// A fatal failure in SetUp makes GoogleTest skip the tests, so none of them runs against a library
// that did not start.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VQCLLibInit(), S_OK); }
  void TearDown() override { VQCLLibUninit(); }
};
// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests start. GoogleTest takes ownership of the object, so nothing
// here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

using vq::testing::text;

// A subclass, for the checks that only a plain string copies itself.
class DerivedString : public String {
 public:
  using String::String;
};

// --- Construction and sharing ---------------------------------------------------

TEST(StringTest, EmptyStringsShareOneZeroTerminatedBuffer) {
  String a;
  String b(nullptr);
  String c(u"", -1, 0);
  String d(0);
  String e(u'x', 0, 0);
  for (const String* s : {&a, &b, &c, &d, &e}) {
    EXPECT_EQ(s->getLength(), 0);
    ASSERT_NE(s->getData(), nullptr);
    EXPECT_EQ(s->getData()[0], 0);
    // Equal addresses, not just equal texts, show that all five constructors end at the same
    // buffer, including the one given an explicit capacity of 0.
    EXPECT_EQ(s->getData(), a.getData());
  }
}

TEST(StringTest, ConstructionForms) {
  EXPECT_EQ(text(String(u"hello")), u"hello");
  EXPECT_EQ(text(String(u"hello", 3)), u"hel");
  EXPECT_EQ(text(String(nullptr, 5)), u"");
  // A capacity alone makes a private, empty buffer.
  String room(u"", 0, 40);
  EXPECT_EQ(room.getLength(), 0);
  // An address other than the shared empty one shows that asking for 40 characters of room gave
  // this string its own storage.
  EXPECT_NE(room.getData(), String().getData());
  EXPECT_EQ(text(String(u'z', 4)), u"zzzz");
  EXPECT_EQ(text(String(u'z', -3)), u"");
  // A lone integer is a capacity, not a text length, so the string is still empty.
  EXPECT_EQ(String(32).getLength(), 0);
  EXPECT_EQ(String(-1).getData(), String().getData());
  // Room beyond any text is refused before anything is allocated.
  EXPECT_THROW(String(std::numeric_limits<int32_t>::max()), std::bad_alloc);
  // INT32_MAX lies above kMaxLength, which is INT32_MAX - 16. The three forms pass it as a lone
  // capacity, as a capacity beside a text and as a repeat count.
  EXPECT_THROW(String(u"a", 1, std::numeric_limits<int32_t>::max()), std::bad_alloc);
  EXPECT_THROW(String(u'a', std::numeric_limits<int32_t>::max()), std::bad_alloc);
  // Characters after the given length are not taken, and the copy is terminated.
  const char16_t raw[] = {u'a', u'b', u'c', u'd'};
  // The array has no terminator, so the explicit length is what bounds the read.
  String cut(raw, 2);
  // The source holds 'c' at index 2, so a zero here must have been written by the string.
  EXPECT_EQ(cut.getData()[2], 0);
}

TEST(StringTest, LiteralIsWrappedNotCopied) {
  // Static storage matters because the string points at this array instead of copying it.
  static const char16_t kLiteral[] = u"literal";
  String s(vqStrLit(kLiteral));
  EXPECT_EQ(s.getData(), kLiteral);
  EXPECT_EQ(s.getLength(), 7);
  // The copy starts on the literal's own storage, so the edit below has to move it elsewhere
  // before writing.
  String copy(s);
  copy.setCharAt(0, u'L');
  // The edit copied first: the literal itself is untouched.
  EXPECT_EQ(std::u16string(kLiteral), u"literal");
  EXPECT_EQ(text(copy), u"Literal");
  EXPECT_EQ(s.getData(), kLiteral);
  // A string made from a literal is written through a private copy too.
  s.append(String(u"!"));
  EXPECT_NE(s.getData(), kLiteral);
  EXPECT_EQ(text(s), u"literal!");
}

TEST(StringTest, CopiesShareUntilOneWrites) {
  String original(u"shared text");
  String copy(original);
  String assigned;
  assigned = original;
  // Copy construction and assignment both share the buffer, which now has three holders.
  EXPECT_EQ(copy.getData(), original.getData());
  EXPECT_EQ(assigned.getData(), original.getData());

  copy.setCharAt(0, u'S');
  EXPECT_NE(copy.getData(), original.getData());
  EXPECT_EQ(text(original), u"shared text");
  EXPECT_EQ(text(copy), u"Shared text");
  // When one holder leaves the buffer, the remaining two go on sharing it.
  EXPECT_EQ(assigned.getData(), original.getData());

  // Every kind of edit detaches.
  std::vector<std::pair<const char*, void (*)(String&)>> edits = {
      {"append", [](String& s) { s.append(String(u"+")); }},
      {"prepend", [](String& s) { s.prepend(String(u"+")); }},
      {"replace", [](String& s) { s.replace(0, 1, u"R"); }},
      {"resize", [](String& s) { s.resize(3, u' '); }},
      {"translate", [](String& s) { s.translate(u'e', u'E'); }},
      {"toUpper", [](String& s) { s.toUpper(); }},
      {"toLower", [](String& s) { s.toLower(); }},
      {"trim", [](String& s) { s.trim(u"s"); }},
      {"format", [](String& s) { s.format(String(u"{0}"), u"f"); }},
  };
  // Each edit starts from a fresh sharing copy. The toLower case is the subtle one: "shared text"
  // is lower case already, so its text does not change, yet the string is still expected to move
  // to a buffer of its own.
  for (auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    String other(original);
    edit(other);
    EXPECT_EQ(text(original), u"shared text");
    EXPECT_NE(other.getData(), original.getData());
  }
}

TEST(StringTest, SoleHolderEditsInPlace) {
  // Room for 64 characters lets the append grow from 3 to 6 without new storage, and no other
  // string holds the buffer. Both conditions are needed for the address to stay the same.
  String s(u"abc", -1, 64);
  const char16_t* before = s.getData();
  s.setCharAt(1, u'B');
  s.append(String(u"def"));
  EXPECT_EQ(s.getData(), before);
  EXPECT_EQ(text(s), u"aBcdef");
}

TEST(StringTest, SelfEditsReadTheirOwnTextSafely) {
  String s(u"abc");
  // Source and destination are one object here, so the edit must not lose or overwrite the
  // characters it still has to read. The length goes from 3 to 6, then to 12 with the prepend.
  s.append(s);
  EXPECT_EQ(text(s), u"abcabc");
  s.prepend(s);
  EXPECT_EQ(text(s), u"abcabcabcabc");
  String t(u"0123456789");
  // A pointer into the string's own storage, while the edit grows and moves it.
  t.replace(0, 0, t.getData() + 5, 5);
  // The five units from index 5, "56789", land in front of the old ten. Reading them after the old
  // text had shifted would give other digits.
  EXPECT_EQ(text(t), u"567890123456789");
  t.setTo(t);
  EXPECT_EQ(text(t), u"567890123456789");
}

// --- Character access -----------------------------------------------------------

TEST(StringTest, CharacterAccessChecksTheIndex) {
  String s(u"abc");
  EXPECT_EQ(s.getCharAt(0), u'a');
  EXPECT_EQ(s.getCharAt(2), u'c');
  // The terminator can be read: index 0 of an empty string is 0.
  EXPECT_EQ(s.getCharAt(3), 0);
  EXPECT_EQ(String().getCharAt(0), 0);
  // The extreme values check that the range test itself does not overflow.
  for (int32_t index : {-1, 4, 100, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(s.getCharAt(index), RangeErrorException);
  }
  // Index 3 can be read but not written: overwriting the terminator would leave the text without
  // an end.
  for (int32_t index : {-1, 3, 4, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(index);
    String copy(s);
    EXPECT_THROW(copy.setCharAt(index, u'x'), RangeErrorException);
    // A refused write leaves the text unchanged.
    EXPECT_EQ(text(copy), u"abc");
  }
  EXPECT_THROW(String().setCharAt(0, u'x'), RangeErrorException);
}

// --- Search ---------------------------------------------------------------------

struct CharSearchCase {
  const char16_t* haystack;
  char16_t character;
  // Handed to both searches: indexOf goes forward from it and lastIndexOf goes backward.
  int32_t start;
  bool ignoreCase;
  int32_t first;  // indexOf
  int32_t last;   // lastIndexOf
};

TEST(StringTest, CharacterSearchTable) {
  // The long rows reach both loops of findUnit. In the alphabet from index 0, six steps of four
  // cover indexes 0 to 23 and the unit-by-unit tail finds 'z' at 25. In "aaaaaaaaab" from 3, one
  // step covers 3 to 6 and the tail finds 'b' at 9.
  const CharSearchCase cases[] = {
      {u"hello world", u'o', 0, false, 4, -1},  // backwards from index 0
      {u"hello world", u'o', 5, false, 7, 4},
      {u"hello world", u'o', 8, false, -1, 7},
      {u"hello world", u'z', 0, false, -1, -1},
      {u"hello world", u'h', -5, false, 0, 0},    // start below 0: from 0 / from the end
      {u"hello world", u'd', 100, false, -1, 10},  // start past the end
      {u"hello world", u'H', 0, false, -1, -1},
      {u"hello world", u'H', 0, true, 0, 0},
      {u"HELLO", u'l', 0, true, 2, -1},
      {u"HELLO", u'l', -1, true, 2, 3},
      {u"", u'a', 0, false, -1, -1},
      {u"abcdefghijklmnopqrstuvwxyz", u'z', 0, false, 25, -1},
      {u"abcdefghijklmnopqrstuvwxyz", u'z', 25, false, 25, 25},
      {u"aaaaaaaaab", u'b', 3, false, 9, -1},
  };
  // One start can give two different answers: for 'o' in "hello world" from index 5, the forward
  // search finds 7 and the backward search finds 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "char " << static_cast<int>(c.character) << " start " << c.start);
    String s(c.haystack);
    EXPECT_EQ(s.indexOf(c.character, c.start, c.ignoreCase), c.first);
    EXPECT_EQ(s.lastIndexOf(c.character, c.start, c.ignoreCase), c.last);
  }
  // lastIndexOf with the default start scans from the last character.
  EXPECT_EQ(String(u"abcabc").lastIndexOf(u'a'), 3);
  // Index 4 holds 'b', so the scan walks down past 'a' at 3 and stops at the 'c' at 2. The later
  // 'c' at 5 is never looked at.
  EXPECT_EQ(String(u"abcabc").lastIndexOf(u'c', 4), 2);
}

struct TextSearchCase {
  const char16_t* haystack;
  const char16_t* needle;
  // -1 takes the needle up to its terminator, a positive count takes that many units, and 0 or
  // less than -1 finds nothing.
  int32_t count;
  int32_t start;
  bool ignoreCase;
  int32_t expected;
};

TEST(StringTest, TextSearchTable) {
  // Partial matches are the risky rows. Searching "abab" from index 3 starts on a 'b', so the scan
  // for 'a' moves on to 4, where the whole needle fits. In the last row eight "abc" groups fill
  // indexes 0 to 23, which puts "Xyz" at 24.
  const TextSearchCase cases[] = {
      {u"hello world", u"world", -1, 0, false, 6},
      {u"hello world", u"o", -1, 0, false, 4},
      {u"hello world", u"o w", -1, 0, false, 4},
      {u"hello world", u"worlds", -1, 0, false, -1},  // longer than the rest
      {u"hello world", u"worldXX", 5, 0, false, 6},   // count takes a prefix
      {u"hello world", u"hello", -1, 1, false, -1},
      {u"hello world", u"hello", -1, -7, false, 0},   // start below 0 is 0
      {u"hello world", u"d", -1, 10, false, 10},
      {u"hello world", u"d", -1, 11, false, -1},
      {u"hello world", u"d", -1, 500, false, -1},
      {u"hello world", u"", -1, 0, false, -1},        // an empty text is never found
      {u"hello world", u"hello", 0, 0, false, -1},    // count 0
      {u"hello world", u"hello", -2, 0, false, -1},   // a count below -1
      {u"hello world", nullptr, -1, 0, false, -1},
      {u"hello world", nullptr, 3, 0, false, -1},
      {u"Hello World", u"WORLD", -1, 0, true, 6},
      {u"Hello World", u"WORLD", -1, 0, false, -1},
      {u"aaaaab", u"aab", -1, 0, false, 3},            // overlapping partial matches
      {u"abababababababab", u"abab", -1, 3, false, 4},
      {u"", u"a", -1, 0, false, -1},
      {u"abc", u"abc", -1, 0, false, 0},
      {u"abcabcabcabcabcabcabcabcXyz", u"Xyz", -1, 0, false, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "needle count " << c.count << " start " << c.start);
    String s(c.haystack);
    EXPECT_EQ(s.indexOf(c.needle, c.count, c.start, c.ignoreCase), c.expected);
    // The String overload takes no count, so only rows that use the whole needle can be repeated
    // through it.
    if (c.needle && c.count == -1) {
      EXPECT_EQ(s.indexOf(String(c.needle), c.start, c.ignoreCase), c.expected);
    }
  }
}

struct SubstringCase {
  int32_t begin;
  // Any negative value means the end of the text, as the -1 and -9 rows show.
  int32_t end;
  const char16_t* expected;
};

TEST(StringTest, SubstringTable) {
  String s(u"0123456789");
  // The end is cut first, then begin is cut to the end. Thus {8, 99} becomes 8 to 10 and gives
  // "89", while {11, -1} becomes 10 to 10 and gives an empty text.
  const SubstringCase cases[] = {
      {0, -1, u"0123456789"}, {2, 5, u"234"},  {5, 5, u""},       {7, 3, u""},  // begin above end
      {-4, 3, u"012"},        {8, 99, u"89"},  {3, -1, u"3456789"}, {10, -1, u""},
      {11, -1, u""},          {0, -9, u"0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.begin << ".." << c.end);
    EXPECT_EQ(text(s.substring(c.begin, c.end)), c.expected);
  }
  EXPECT_EQ(text(s), u"0123456789");
}

// --- Compare --------------------------------------------------------------------

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  bool ignoreCase;
  // Only the sign is listed, because compare may return a length difference or the result of the
  // case-insensitive comparison.
  int32_t sign;
};

// Reduces a value to -1, 0 or 1: for -3 it is 0 - 1 = -1.
int sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(StringTest, CompareTable) {
  // The 0xffff row would come out negative if units were compared as signed 16-bit values, since
  // 0xffff would then be -1. "ABC" sorts before "abc" because 65 is less than 97.
  const CompareCase cases[] = {
      {u"abc", u"abc", false, 0},  {u"abc", u"abd", false, -1}, {u"abd", u"abc", false, 1},
      {u"abc", u"abcd", false, -1}, {u"abcd", u"abc", false, 1}, {u"", u"", false, 0},
      {u"", u"a", false, -1},       {u"ABC", u"abc", false, -1}, {u"ABC", u"abc", true, 0},
      {u"ABC", u"abd", true, -1},   {u"\xffff", u"a", false, 1},  // unsigned 16-bit order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ignoreCase " << c.ignoreCase);
    String a(c.a);
    String b(c.b);
    EXPECT_EQ(sign(a.compare(b, c.ignoreCase)), c.sign);
    // Ties the two methods together: equals must be true exactly when compare gives 0.
    EXPECT_EQ(a.equals(b, c.ignoreCase), c.sign == 0);
  }
  // The length difference itself: "abc" against "abcd" is -1, against "abcdef" -3.
  EXPECT_EQ(String(u"abc").compare(String(u"abcd")), -1);
  EXPECT_EQ(String(u"abc").compare(String(u"abcdef")), -3);
  EXPECT_EQ(String(u"abcdef").compare(String(u"abc")), 3);
  // The difference at index 2 decides, 'x' against 'c', so the result is 1 although this text is
  // three units shorter.
  EXPECT_EQ(String(u"abx").compare(String(u"abcdef")), 1);
}

struct RegionCase {
  int32_t start;
  int32_t count;
  const char16_t* text;
  int32_t textLength;
  int32_t textOffset;
  bool ignoreCase;
  bool matches;
  // In this table `matches` is true exactly where this is 0, since both methods clip their
  // arguments alike.
  int32_t compareSign;
};

TEST(StringTest, RegionTable) {
  String s(u"Hello World");
  // Several rows are decided by clipped lengths alone. Offset 9 into "Hello" is cut to 5, which
  // leaves no text, so compare gives 5 - 0 = 5. A null text with length 5 counts as empty and
  // gives 3 - 0 = 3. The region "Wor" against "World" agrees for three units and then gives 3 - 5
  // = -2.
  const RegionCase cases[] = {
      {6, 5, u"World", -1, 0, false, true, 0},
      {6, 5, u"XWorld", -1, 1, false, true, 0},     // offset into the text
      {6, 3, u"World", -1, 0, false, false, -1},    // the text's rest must have the region's length
      {6, 3, u"World", 3, 0, false, true, 0},       // the text's length
      {6, -1, u"World", -1, 0, false, true, 0},     // count -1: the rest of the string
      {6, 99, u"World", -1, 0, false, true, 0},
      {0, 5, u"HELLO", -1, 0, true, true, 0},
      {0, 5, u"HELLO", -1, 0, false, false, 1},
      {-1, 0, u"", -1, 0, false, true, 0},          // start -1 is the end
      {99, 5, u"", -1, 0, false, true, 0},          // start past the end: an empty region
      {0, 5, u"Hello", -1, 9, false, false, 1},     // offset cut to the text's length
      {0, 0, nullptr, -1, 0, false, true, 0},
      {0, 3, nullptr, 5, 0, false, false, 1},
      {0, 5, u"Hellp", -1, 0, false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count << " offset " << c.textOffset);
    EXPECT_EQ(s.regionMatches(c.start, c.count, c.text, c.textLength, c.textOffset, c.ignoreCase), c.matches);
    EXPECT_EQ(sign(s.compare(c.start, c.count, c.text, c.textLength, c.textOffset, c.ignoreCase)), c.compareSign);
  }
}

TEST(StringTest, ObjectCompareAndEquals) {
  String a(u"apple");
  String b(u"banana");
  Object plain;
  EXPECT_EQ(a.compareTo(&a), 0);
  EXPECT_LT(a.compareTo(&b), 0);
  EXPECT_GT(b.compareTo(&a), 0);
  // compareTo has no answer for a null or a non-string, so it throws. The pointer form of equals
  // below simply returns false for both.
  EXPECT_THROW(a.compareTo(&plain), CastFailedException);
  EXPECT_THROW(a.compareTo(nullptr), CastFailedException);
  EXPECT_TRUE(a.equals(static_cast<const Object*>(&a)));
  EXPECT_FALSE(a.equals(static_cast<const Object*>(nullptr)));
  String a2(u"apple");
  // Two separate objects with the same text are equal, so the comparison goes by content and not
  // by identity.
  EXPECT_TRUE(a.equals(static_cast<const Object*>(&a2)));
  EXPECT_FALSE(a.equals(static_cast<const Object*>(&plain)));
  EXPECT_FALSE(a.equals(static_cast<const Object*>(&b)));

  // Through IVQComparable a non-string is a failure code, never an exception.
  int32_t order = 7;
  EXPECT_EQ(a.CompareTo(static_cast<IVQComparable*>(&plain), &order), E_FAIL);
  // The variable started at 7, so a 0 here shows that the failing call wrote the out parameter.
  EXPECT_EQ(order, 0);
  EXPECT_EQ(a.CompareTo(static_cast<IVQComparable*>(&b), &order), S_OK);
  EXPECT_LT(order, 0);
}

// --- Hash -----------------------------------------------------------------------

TEST(StringTest, HashValues) {
  EXPECT_EQ(String().hashCode(), 0u);
  EXPECT_EQ(String(u"a").hashCode(), 97u);
  // Each step multiplies by 37 and adds the next unit: 97 * 37 + 98 = 3687.
  EXPECT_EQ(String(u"ab").hashCode(), 97u * 37u + 98u);
  // With ignoreCase the units are lowercased before hashing, so the result equals the plain hash
  // of the lower-case text.
  EXPECT_EQ(String(u"AbC").hashCode(true), String(u"abc").hashCode());
  EXPECT_NE(String(u"AbC").hashCode(), String(u"abc").hashCode());
  // Unsigned 32-bit wrap-around over a long text.
  uint32_t expected = 0;
  // Sixty units stay below the sampling limit of 64, so the plain loop over every unit below is a
  // fair model. The large unit value makes the sum pass 32 bits quickly.
  std::u16string long_text(60, u'\xfffe');
  for (char16_t c : long_text) expected = expected * 37u + c;
  EXPECT_EQ(String(long_text.c_str()).hashCode(), expected);
}

struct SamplingCase {
  int32_t length;
  // The distance between sampled indexes that hashCode is expected to use at this length.
  int32_t step;
};

TEST(StringTest, HashSamplingSteps) {
  // Below 64 characters every character counts; from 64 every second; from 96 every third.
  for (const SamplingCase c : {SamplingCase{63, 1}, SamplingCase{64, 2}, SamplingCase{95, 2}, SamplingCase{96, 3}}) {
    SCOPED_TRACE(c.length);
    std::u16string base(static_cast<size_t>(c.length), u'a');
    for (int32_t i = 0; i < c.length; ++i) base[static_cast<size_t>(i)] = static_cast<char16_t>(u'a' + i % 26);
    uint32_t hash = String(base.c_str()).hashCode();
    // Seven indexes are enough to see the pattern: step 3 samples 0, 3 and 6 and skips the four
    // between them.
    for (int32_t index = 0; index < std::min(c.length, 7); ++index) {
      std::u16string changed = base;
      // The base holds only the letters a to z, so '#' is a real change at any index.
      changed[static_cast<size_t>(index)] = u'#';
      bool sampled = index % c.step == 0;
      // A sampled change cannot cancel out: it shifts the hash by a nonzero difference below 2^16
      // times a power of 37, and an odd factor never turns that into 0 modulo 2^32. The check is
      // therefore exact and does not depend on luck with collisions.
      EXPECT_EQ(String(changed.c_str()).hashCode() != hash, sampled) << "index " << index;
    }
  }
}

// --- Editing --------------------------------------------------------------------

struct ReplaceCase {
  const char16_t* text;
  int32_t start;
  int32_t count;
  const char16_t* inserted;
  int32_t insertedLength;
  // Units skipped at the front of the inserted text, clamped to 0 and to that text's length.
  int32_t offset;
  const char16_t* expected;
};

TEST(StringTest, ReplaceTable) {
  // A start outside the text means its end, so -1, -7 and 99 all append. A count that is negative
  // or too large removes the rest. Offset 4 into "say hello" inserts "hello", and offset 9 into
  // "abc" leaves nothing to insert.
  const ReplaceCase cases[] = {
      {u"hello world", 0, 5, u"HELLO", -1, 0, u"HELLO world"},
      {u"hello world", 6, 5, u"there", -1, 0, u"hello there"},
      {u"hello world", 5, 0, u",", -1, 0, u"hello, world"},       // insert
      {u"hello world", 5, 6, u"", -1, 0, u"hello"},               // delete
      {u"hello world", -1, 0, u"!", -1, 0, u"hello world!"},      // start -1: append
      {u"hello world", 99, 3, u"!", -1, 0, u"hello world!"},      // start past the end: append
      {u"hello world", -7, 0, u"!", -1, 0, u"hello world!"},
      {u"hello world", 6, -1, u"all", -1, 0, u"hello all"},       // count -1: the rest
      {u"hello world", 6, 99, u"all", -1, 0, u"hello all"},
      {u"hello world", 0, 0, u"say hello", -1, 4, u"hellohello world"},  // offset
      {u"hello world", 0, 0, u"abc", -1, 9, u"hello world"},      // offset past the text
      {u"hello world", 0, 0, u"abc", -1, -2, u"abchello world"},  // offset below 0
      {u"hello world", 0, 5, u"HELLO!!", 5, 0, u"HELLO world"},   // the text's length
      {u"hello world", 0, 5, nullptr, -1, 0, u" world"},          // null text: nothing inserted
      {u"hello world", 0, 5, nullptr, 9, 0, u" world"},
      {u"", 0, 0, u"new", -1, 0, u"new"},
      {u"", 0, -1, u"", -1, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count << " offset " << c.offset);
    String s(c.text);
    // This copy shares the buffer, so each row also checks that the edit does not reach another
    // holder.
    String keep(s);
    s.replace(c.start, c.count, c.inserted, c.insertedLength, c.offset);
    EXPECT_EQ(text(s), c.expected);
    // The terminator must follow the new length, whether the edit made the text longer or shorter.
    EXPECT_EQ(s.getData()[s.getLength()], 0);
    EXPECT_EQ(text(keep), c.text);
  }
  // The other forms.
  String s(u"abc");
  // The last argument is an offset, so "YZ" and not "XYZ" replaces the 'b'.
  s.replace(1, 1, String(u"XYZ"), 1);
  EXPECT_EQ(text(s), u"aYZc");
  s.replace(0, 0, u'-', 3);
  EXPECT_EQ(text(s), u"---aYZc");
  s.replace(-1, 0, u'!', -2);  // a negative repeat inserts nothing
  EXPECT_EQ(text(s), u"---aYZc");
  // Without a repeat the character goes in once: the units at 2 and 3, "-a", give way to a single
  // dot.
  s.replace(2, 2, u'.');
  EXPECT_EQ(text(s), u"--.YZc");
}

TEST(StringTest, AppendPrependSetToResize) {
  String s(u"mid");
  // Both edits return the string itself, which lets them be chained.
  s.append(String(u"-end")).prepend(String(u"start-"));
  EXPECT_EQ(text(s), u"start-mid-end");
  s += String(u"!");
  EXPECT_EQ(text(s), u"start-mid-end!");
  s.setTo(String(u"new"));
  EXPECT_EQ(text(s), u"new");
  s.resize(6, u'.');
  EXPECT_EQ(text(s), u"new...");
  s.resize(2, u'.');
  EXPECT_EQ(text(s), u"ne");
  // A negative length counts as 0 and empties the text.
  s.resize(-4, u'.');
  EXPECT_EQ(text(s), u"");
  // Translating an empty string must be harmless, as there is no unit to replace.
  s.translate(u'x', u'y');
  EXPECT_EQ(text(s), u"");
  String t(u"banana");
  t.translate(u'a', u'o');
  EXPECT_EQ(text(t), u"bonono");
  String mixed(u"MiXeD 123 \u00e9");
  String lower(mixed);
  lower.toLower();
  // The comparison stops after ten units, before the accented letter, so the test makes no demand
  // on how that letter is mapped.
  EXPECT_EQ(text(lower).substr(0, 10), u"mixed 123 ");
  mixed.toUpper();
  EXPECT_EQ(text(mixed).substr(0, 10), u"MIXED 123 ");
  // Zeros inside the text do not stop the case mapping.
  String zeros(u"ab\0cd", 5);
  zeros.toUpper();
  // The explicit length of 5 keeps the units after the inner zero in the expected text; without it
  // the comparison would end at "AB".
  EXPECT_EQ(text(zeros), std::u16string(u"AB\0CD", 5));
}

struct TrimCase {
  const char16_t* text;
  const char16_t* set;
  // Chooses the ends to trim; 0 trims neither.
  int32_t type;
  const char16_t* expected;
};

TEST(StringTest, TrimTable) {
  // The all-blank rows are the edge case: the trim must stop when the text runs out. A null or
  // empty set matches no character, so the text stays whole.
  const TrimCase cases[] = {
      {u"  hello  ", u" ", String::kTrimBoth, u"hello"},
      {u"  hello  ", u" ", String::kTrimLeading, u"hello  "},
      {u"  hello  ", u" ", String::kTrimTrailing, u"  hello"},
      {u"  hello  ", u" ", 0, u"  hello  "},
      {u"     ", u" ", String::kTrimBoth, u""},  // all blank
      {u"     ", u" ", String::kTrimTrailing, u""},
      {u"\t\r\n x \n", u" \t\r\n", String::kTrimBoth, u"x"},
      {u"xxhixx", u"x", String::kTrimBoth, u"hi"},
      {u"hello", u"", String::kTrimBoth, u"hello"},
      {u"hello", nullptr, String::kTrimBoth, u"hello"},
      {u"", u" ", String::kTrimBoth, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type);
    String s(c.text);
    // The row with four characters in its set shows this: if the 1 counted, only the space would
    // be trimmed and the tabs and line ends would stay.
    s.trim(c.set, 1, c.type);  // the set's length is not used
    EXPECT_EQ(text(s), c.expected);
  }
}

// --- Format ---------------------------------------------------------------------

struct FormatCase {
  const char16_t* format;
  // Raw pointers, so that a row can hold a null argument as well as an empty one.
  std::vector<const char16_t*> arguments;
  const char16_t* expected;
};

TEST(StringTest, FormatTable) {
  // Placeholders are filled in rising order from 0 until a number is missing, so "{0}{2}" keeps
  // its "{2}" even with three arguments. Inserted text is not scanned again: the argument "{1}"
  // survives in "{1}x". In the long row "{10}" must be read as ten, not as 1 followed by a stray
  // 0.
  const FormatCase cases[] = {
      {u"{0}-{1}-{0}", {u"a", u"b"}, u"a-b-a"},
      {u"{1}", {}, u"{1}"},                               // no placeholder 0: unchanged
      {u"{1}", {u"a", u"b"}, u"{1}"},                     // numbering starts at 0
      {u"{0}{1}{2}", {u"a", u"b"}, u"ab{2}"},             // more placeholders than arguments
      {u"{0} and {1}", {u"x"}, u"x and {1}"},
      {u"{0}{2}", {u"a", u"b", u"c"}, u"a{2}"},           // stops at the first missing number
      {u"{0}{1}", {u"{1}", u"x"}, u"{1}x"},               // an argument is never searched
      {u"{{0}} {0 } {a} }{", {u"v"}, u"{v} {0 } {a} }{"},  // braces that form nothing stay
      {u"no placeholders", {u"a"}, u"no placeholders"},
      {u"", {u"a"}, u""},
      {u"{0}", {nullptr}, u""},                            // a null argument is empty
      {u"[{0}]", {u""}, u"[]"},
      {u"{10}{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}",
       {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"},
       u"ten0123456789"},
      {u"{0}{0}{0}", {u"long argument"}, u"long argumentlong argumentlong argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "arguments " << c.arguments.size());
    // An empty list needs a variable of the full type, since bare braces carry no element type.
    std::initializer_list<const char16_t*> none;
    String s;
    // The argument vector is handed over as a list of exactly its size.
    switch (c.arguments.size()) {
      case 0: s.format(String(c.format), none); break;
      case 1: s.format(String(c.format), {c.arguments[0]}); break;
      case 2: s.format(String(c.format), {c.arguments[0], c.arguments[1]}); break;
      case 3: s.format(String(c.format), {c.arguments[0], c.arguments[1], c.arguments[2]}); break;
      // The size of a braced list is fixed when the code is compiled, so each row size needs its
      // own branch. A new row with 4 to 10 arguments would land here and stop at the assertion, so
      // add a case for it.
      default: {
        const auto& a = c.arguments;
        ASSERT_EQ(a.size(), 11u);
        // The arguments are passed one by one here, which covers the variadic form along with the
        // two-digit placeholder.
        s.format(String(c.format), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
      }
    }
    EXPECT_EQ(text(s), c.expected);
  }
}

TEST(StringTest, FormatForms) {
  String s(u"old text");
  // format returns the string, so the result can be read in the same expression; the old text is
  // replaced completely.
  EXPECT_EQ(text(s.format(String(u"{0}={1}"), u"k", u"v")), u"k=v");
  // A length of 7 ends the format text after "{0}/{1}", so "/ignored" is not used.
  EXPECT_EQ(text(s.format(u"{0}/{1}/ignored", 7, u"a", u"b")), u"a/b");
  EXPECT_EQ(text(s.format(u"{0}", -1, u"whole")), u"whole");
  // A null format text gives an empty result and does not keep the previous text.
  EXPECT_EQ(text(s.format(nullptr, -1, u"x")), u"");
  EXPECT_EQ(text(s.format(String(u"{0}{1}"), {u"p", u"q"})), u"pq");
  // The format text may be the string itself.
  String self(u"<{0}>");
  // The format text is also the destination, so it must stay readable until the result has been
  // built.
  self.format(self, u"me");
  EXPECT_EQ(text(self), u"<me>");
  String own(u"({0})");
  // Harder than the case above: only a raw pointer is passed, so nothing in the arguments says
  // that it leads into the string's own storage.
  own.format(own.getData(), -1, u"again");
  EXPECT_EQ(text(own), u"(again)");
  // A format text shared with another string leaves that one alone.
  String pattern(u"{0}!");
  String result(pattern);
  // `result` starts on the same buffer as `pattern`, so formatting has to write somewhere else.
  result.format(pattern, u"hi");
  EXPECT_EQ(text(pattern), u"{0}!");
  EXPECT_EQ(text(result), u"hi!");
}

// --- valueOf --------------------------------------------------------------------

TEST(StringTest, ValueOfBoolWrapsLiterals) {
  EXPECT_EQ(text(String::valueOf(true)), u"true");
  EXPECT_EQ(text(String::valueOf(false)), u"false");
  // Wrapped, not copied: every "true" is the same static text.
  EXPECT_EQ(String::valueOf(true).getData(), String::valueOf(true).getData());
}

// Widens byte by byte, which is right for ASCII such as printed numbers but would not decode
// UTF-8.
std::u16string widened(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The longest outputs here, "%.17g" of a double, need about 24 characters, so 64 bytes are enough;
// snprintf would cut and still terminate a longer one.
std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

TEST(StringTest, ValueOfNumbersTable) {
  struct IntCase {
    int32_t value;
    const char16_t* expected;
  };
  // The smallest value is the hard one: its magnitude does not fit in int32_t, so negating it
  // before printing the digits would overflow.
  for (const IntCase c : {IntCase{0, u"0"}, IntCase{-1, u"-1"}, IntCase{42, u"42"},
                          IntCase{std::numeric_limits<int32_t>::max(), u"2147483647"},
                          IntCase{std::numeric_limits<int32_t>::min(), u"-2147483648"}}) {
    EXPECT_EQ(text(String::valueOf(c.value)), c.expected);
  }
  EXPECT_EQ(text(String::valueOf(uint32_t{0})), u"0");
  // This would print as -1 if the value passed through a signed type.
  EXPECT_EQ(text(String::valueOf(std::numeric_limits<uint32_t>::max())), u"4294967295");

  struct DoubleCase {
    double value;
    const char16_t* expected;
  };
  // The rows stand on both sides of the switch between notations. With six significant digits
  // 123456 stays plain and 1234567 becomes 1.23457e+06; at the small end 0.0001 stays plain and
  // 1e-5 does not. Negative zero keeps its sign.
  const DoubleCase doubles[] = {
      {0.0, u"0"},           {-0.0, u"-0"},          {1.5, u"1.5"},
      {0.1, u"0.1"},         {1e-5, u"1e-05"},       {0.0001, u"0.0001"},
      {123456.0, u"123456"}, {1234567.0, u"1.23457e+06"}, {-2.5e100, u"-2.5e+100"},
      {1.0 / 3.0, u"0.333333"}, {std::numeric_limits<double>::infinity(), u"inf"},
      {-std::numeric_limits<double>::infinity(), u"-inf"},
      {std::numeric_limits<double>::max(), u"1.79769e+308"},
      {std::numeric_limits<double>::denorm_min(), u"4.94066e-324"},
  };
  for (const auto& c : doubles) {
    // Seventeen significant digits identify a double exactly, so a failing row can be told from
    // its neighbours.
    SCOPED_TRACE(printed("%.17g", c.value));
    EXPECT_EQ(text(String::valueOf(c.value)), c.expected);
    // The same as the C library's "%g" in the "C" locale.
    EXPECT_EQ(text(String::valueOf(c.value)), widened(printed("%g", c.value)));
  }
  EXPECT_EQ(text(String::valueOf(std::nan(""))), u"nan");
  // As a double, 0.1f is about 0.10000000149; rounding to six digits hides the difference.
  EXPECT_EQ(text(String::valueOf(0.1f)), u"0.1");
  EXPECT_EQ(text(String::valueOf(3.0e38f)), u"3e+38");
}

// A decimal comma locale must not reach valueOf.
TEST(StringTest, ValueOfIgnoresTheProcessLocale) {
  vq::testing::DecimalCommaLocale german;
  // A non-empty answer means the locale could not be entered; the test is then skipped with that
  // text as the reason.
  std::string missing = german.enter();
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(printed("%g", 1.5), "1,5");  // the locale is really in force
  EXPECT_EQ(text(String::valueOf(1.5)), u"1.5");
  EXPECT_EQ(text(String::valueOf(1234567.0)), u"1.23457e+06");
  // Seven digits would reveal thousands separators, the other thing a locale can add to a number.
  EXPECT_EQ(text(String::valueOf(-1000000)), u"-1000000");
}

// --- Concatenation --------------------------------------------------------------

TEST(StringTest, ConcatenationForms) {
  String a(u"left");
  String b(u"right");
  EXPECT_EQ(text(a + b), u"leftright");
  EXPECT_EQ(text(a + u"-text"), u"left-text");
  EXPECT_EQ(text(u"text-" + b), u"text-right");
  EXPECT_EQ(text(a + u'\\'), u"left\\");
  EXPECT_EQ(text(u'\\' + b), u"\\right");
  // The cast gives the null a character pointer type, which the operator needs to be chosen. A
  // null operand adds nothing.
  EXPECT_EQ(text(a + static_cast<const char16_t*>(nullptr)), u"left");
  EXPECT_EQ(text(static_cast<const char16_t*>(nullptr) + b), u"right");
  EXPECT_EQ(text(String() + String()), u"");
  // Both operands are the same object, so its text has to be read twice.
  EXPECT_EQ(text(a + a), u"leftleft");
  // The parts are unchanged and the result is a string of its own.
  String joined = a + b;
  EXPECT_EQ(text(a), u"left");
  EXPECT_EQ(text(b), u"right");
  // The result is long enough to need storage of its own; sharing with either part would tie it to
  // the wrong text.
  EXPECT_NE(joined.getData(), a.getData());
}

// --- Object operations ----------------------------------------------------------

TEST(StringTest, CloneAndToStringShareTheBuffer) {
  String s(u"cloned");
  Object* clone = s.clone();
  // clone returns the base type, so the cast checks that the object behind it really is a String.
  auto* copy = dynamic_cast<String*>(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getData(), s.getData());
  // The copy starts with no references of its own instead of taking over a count. Nobody else
  // holds it, which is why it is deleted directly below.
  EXPECT_EQ(copy->getRefCount(), 0);
  delete clone;
  String shown = s.toString();
  EXPECT_EQ(shown.getData(), s.getData());

  DerivedString derived(u"sub");
  // A plain String copy of a subclass object would lose the subclass part, so cloning is refused
  // instead.
  EXPECT_THROW(derived.clone(), CloneNotSupportedException);
  EXPECT_EQ(std::u16string(s.getClass()->getName()), u"CVQString");
}

// --- IVQCharBuffer --------------------------------------------------------------

TEST(StringTest, AnswersTheCharBufferInterface) {
  Reference<String> s(new String(u"abc"));
  Reference<IVQCharBuffer> buffer;
  // The query adds a reference for the second holder, which is why the count below is 2 until that
  // holder is reset.
  ASSERT_EQ(s->QueryInterface(IID_IVQCharBuffer, buffer.putVoid()), S_OK);
  EXPECT_EQ(buffer.get(), static_cast<IVQCharBuffer*>(s.get()));
  EXPECT_EQ(buffer->GetLength(), 3);
  EXPECT_EQ(buffer->IsWritable(), 1);
  char16_t* data = nullptr;
  ASSERT_EQ(buffer->GetReadLock(&data), S_OK);
  // The pointer is read between taking and releasing the read lock, the span in which it is meant
  // to be used.
  EXPECT_EQ(std::u16string(data), u"abc");
  EXPECT_EQ(buffer->ReleaseReadLock(), S_OK);
  EXPECT_EQ(s->getRefCount(), 2);
  buffer.reset();
  EXPECT_EQ(s->getRefCount(), 1);
}

TEST(StringTest, WriteLockDetachesAndTerminates) {
  String original(u"shared");
  String s(original);
  IVQCharBuffer* buffer = &s;
  char16_t* data = nullptr;
  ASSERT_EQ(buffer->GetWriteLock(10, &data), S_OK);
  ASSERT_NE(data, nullptr);
  // The string has left the shared buffer as soon as the lock is given, before a single unit is
  // written. The caller can therefore write freely through the pointer.
  EXPECT_NE(data, original.getData());
  std::u16string written = u"0123456789";
  std::copy(written.begin(), written.end(), data);
  // The release sets the new length: the text had 6 units and now has the 10 that were written.
  ASSERT_EQ(buffer->ReleaseWriteLock(10), S_OK);
  EXPECT_EQ(text(s), u"0123456789");
  EXPECT_EQ(text(original), u"shared");

  // -1: the text ends at the first zero written.
  ASSERT_EQ(buffer->GetWriteLock(10, &data), S_OK);
  // The zero at index 4 shortens the text to 4, although room for 10 was requested and the later
  // digits are still in storage.
  data[4] = 0;
  ASSERT_EQ(buffer->ReleaseWriteLock(-1), S_OK);
  EXPECT_EQ(text(s), u"0123");

  // The class methods do the same.
  data = s.getWriteLock(2);
  data[0] = u'x';
  // Only one of the two requested units is kept, so the second needs no value.
  s.releaseWriteLock(1);
  EXPECT_EQ(text(s), u"x");
}

TEST(StringTest, BufferOperationsAnswerCodesForBadInput) {
  String s(u"text");
  IVQCharBuffer* buffer = &s;
  EXPECT_EQ(buffer->GetWriteLock(4, nullptr), E_POINTER);
  EXPECT_EQ(buffer->EnsureCapacity(4, nullptr), E_POINTER);
  // A non-null start value makes the null check below meaningful, because the failing call must
  // have cleared it.
  char16_t* data = reinterpret_cast<char16_t*>(0x1);
  // Beyond any storage: the allocation failure's code, the out pointer null.
  EXPECT_EQ(buffer->GetWriteLock(std::numeric_limits<int32_t>::max(), &data), E_OUTOFMEMORY);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(buffer->EnsureCapacity(std::numeric_limits<int32_t>::max(), &data), E_OUTOFMEMORY);
  EXPECT_EQ(buffer->ReleaseWriteLock(std::numeric_limits<int32_t>::max()), E_OUTOFMEMORY);
  // The class method reports the same failure as an exception, where the interface method returns
  // a code.
  EXPECT_THROW(s.getWriteLock(std::numeric_limits<int32_t>::max()), ResultException);
  // None of the failed calls above may have changed the text.
  EXPECT_EQ(text(s), u"text");

  // -1 with no zero anywhere in the storage: refused, the text as it was.
  ASSERT_EQ(buffer->GetWriteLock(15, &data), S_OK);  // room 16: exactly one step
  // Fills the terminator's place as well: 15 units plus one make 16, so no zero is left to mark an
  // end.
  std::fill(data, data + 16, u'#');
  EXPECT_EQ(buffer->ReleaseWriteLock(-1), E_INVALIDARG);
  data[4] = 0;
  // The refused release kept the old length of 4. The zero just written at index 4 restores the
  // terminator, so the text reads as four '#'.
  EXPECT_EQ(text(s), u"####");
  // With a zero in place again, the search for the end succeeds.
  EXPECT_NO_THROW(s.releaseWriteLock(-1));
  // A negative capacity asks for no room.
  ASSERT_EQ(buffer->GetWriteLock(-5, &data), S_OK);
  EXPECT_EQ(buffer->ReleaseWriteLock(0), S_OK);
  EXPECT_EQ(text(s), u"");
}

TEST(StringTest, GrowthOfASharedBufferNeverMovesItUnderItsOtherHolders) {
  String original(u"shared text");
  String copy(original);
  const char16_t* before = original.getData();
  char16_t* data = nullptr;
  // The buffer has two holders, so the larger room must come from new storage for `copy`; resizing
  // the shared one could leave `original` with a stale address.
  ASSERT_EQ(static_cast<IVQCharBuffer&>(copy).EnsureCapacity(4096, &data), S_OK);
  EXPECT_EQ(original.getData(), before);
  EXPECT_NE(data, before);
  // The text moves along to the new storage.
  EXPECT_EQ(text(copy), u"shared text");
  // FreeExtra on a shared buffer leaves it to its holders.
  String third(original);
  EXPECT_EQ(static_cast<IVQCharBuffer&>(third).FreeExtra(), S_OK);
  EXPECT_EQ(original.getData(), before);
  EXPECT_EQ(third.getData(), before);
  // ReleaseWriteLock without a write lock does not write into the shared buffer.
  String fourth(original);
  EXPECT_EQ(static_cast<IVQCharBuffer&>(fourth).ReleaseWriteLock(3), S_OK);
  // The length of 3 applies to this string alone. Putting a terminator at index 3 of the shared
  // buffer would have cut the text of the other holders too.
  EXPECT_EQ(text(fourth), u"sha");
  EXPECT_EQ(text(original), u"shared text");
}

}  // namespace
}  // namespace vq
