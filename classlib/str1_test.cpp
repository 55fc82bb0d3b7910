// The light strings and their buffers: sharing, copy before write, growth, and the
// embedded room of vq::Str1Fixed.
#include "classlib/str1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/str1_copy.h"
#include "classlib/str1_fixed.h"
#include "classlib/str1_local.h"
#include "classlib/str1_static.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/str_buf1.h"
#include "classlib/str_buf1_wrap.h"
#include "core/vq_core.h"

namespace vq {
namespace {

// Registered during static initialisation, before main runs the tests; googletest owns the
// environment from then on.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

std::u16string textOf(const Str1& s) { return std::u16string(s.getData(), s.getLength()); }

// Each row sets up one combination and expects either the full capacity, 48, or 0. A static buffer
// carries the owner's reference on top, so one user is still private to an ordinary question but
// not to an exclusive one, which wants no user at all; alwaysPrivate overrides the count.
TEST(StrBuf1Test, PrivatelyHeldFollowsCountStaticAndExclusive) {
  struct Case {
    bool makeStatic;
    bool alwaysPrivate;
    int32_t users;  // references besides the owner's static one
    bool exclusive;
    bool isPrivate;
  };
  const Case cases[] = {
      {false, false, 1, false, true}, {false, false, 1, true, true}, {false, false, 2, false, false},
      {true, false, 1, false, true},  {true, false, 1, true, false}, {true, false, 0, true, true},
      {true, false, 2, false, false}, {true, true, 5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.makeStatic << c.alwaysPrivate << c.users << c.exclusive);
    StrBuf1Wrap* buffer = StrBuf1Wrap::create(48);
    buffer->AddRef();  // kept alive by the test
    if (c.makeStatic) buffer->initStaticInstance(c.alwaysPrivate);
    // One user is already counted by the AddRef above, so the loop starts at 1; for 0 users that
    // reference is given back and only the static one stays.
    for (int32_t i = 1; i < c.users; ++i) buffer->AddRef();
    if (c.users == 0) buffer->Release();
    EXPECT_EQ(buffer->isPrivatelyHeld(c.exclusive), c.isPrivate ? 48 : 0);
    EXPECT_EQ(buffer->getBufCapacity(), 48);
    while (buffer->Release() > 0) {
    }
  }
}

TEST(StrBuf1Test, DestructionFreesAsTheFlagsSay) {
  // Each block must go back to the allocator it came from (ASan checks mismatches and
  // LeakSanitizer leaks).
  auto* heap = new StrBuf1(static_cast<char16_t*>(std::malloc(32 * sizeof(char16_t))), 32, StrBuf1::kCHeapData);
  heap->AddRef();
  EXPECT_EQ(heap->Release(), 0);

  auto* core = new StrBuf1(static_cast<char16_t*>(vqcore::operator new(32 * sizeof(char16_t))), 32, StrBuf1::kCoreData);
  core->AddRef();
  EXPECT_EQ(core->Release(), 0);

  char16_t borrowed[8] = {};
  // With flags of 0 the characters stay the caller's: borrowed is on the stack and must not be
  // freed with the buffer object.
  auto* none = new StrBuf1(borrowed, 8, 0);
  none->AddRef();
  none->AddRef();
  EXPECT_EQ(none->Release(), 1);
  EXPECT_EQ(none->Release(), 0);
}

TEST(StrBuf1Test, WrapRefusesCapacitiesTheFlagsCannotCarry) {
  EXPECT_THROW(StrBuf1Wrap::create(-1), RangeErrorException);
  EXPECT_THROW(StrBuf1Wrap::create(StrBuf1::kMaxCapacity + 1), RangeErrorException);
  StrBuf1Wrap* empty = StrBuf1Wrap::create(0);
  empty->AddRef();
  EXPECT_EQ(empty->getBufCapacity(), 0);
  empty->Release();
}

TEST(Str1Test, CopyAppendAndEquality) {
  Str1 s;
  EXPECT_TRUE(s.isEmpty());
  EXPECT_NE(s.getData(), nullptr);
  EXPECT_TRUE(s.equals(u""));
  EXPECT_TRUE(s.equals(static_cast<const char16_t*>(nullptr)));

  s.copy(u"hello");
  EXPECT_EQ(textOf(s), u"hello");
  s.copy(u"hello world", 4);
  EXPECT_EQ(textOf(s), u"hell");
  s.append(u"o there", -1);
  s.append(u'!', 3);
  EXPECT_EQ(textOf(s), u"hello there!!!");

  s.append(u"ignored", 0);
  // Only -1 means measure; -5 appends nothing.
  s.append(u"ignored", -5);
  s.append(u'x', 0);
  // Null is caught before the length would be measured.
  s.append(nullptr, -1);
  EXPECT_EQ(textOf(s), u"hello there!!!");

  EXPECT_TRUE(s == u"hello there!!!");
  // One character less and one more: both fail on the length before any characters are compared.
  EXPECT_FALSE(s == u"hello there!!");
  EXPECT_FALSE(s == u"hello there!!!?");
  EXPECT_TRUE(s == Str1Copy(u"hello there!!!"));
  EXPECT_FALSE(s == Str1Copy(u"Hello there!!!"));

  s.copy(u"", -1);
  EXPECT_TRUE(s.isEmpty());
  s.copy(nullptr, 5);
  EXPECT_TRUE(s.isEmpty());
}

TEST(Str1Test, GrowthIsRoundedToSixteenAndAmortisedByAQuarter) {
  Str1 s;
  s.append(u"0123456789");  // nothing kept: exactly the request, rounded
  EXPECT_EQ(s.getBuffer()->getBufCapacity(), 16);
  s.append(u"0123456789");  // 20 with text kept: max(20, 2 * 20) = 40, rounded 48
  EXPECT_EQ(s.getBuffer()->getBufCapacity(), 48);
  const StrBuf1* buffer = s.getBuffer();
  s.append(u'x', 28);  // fits: no new buffer
  EXPECT_EQ(s.getBuffer(), buffer);
  EXPECT_EQ(s.getLength(), 48);
  s.append(u'y', 1);  // 49: max(49, 4 * 20) = 80
  EXPECT_EQ(s.getBuffer()->getBufCapacity(), 80);
  EXPECT_EQ(textOf(s), u"01234567890123456789" + std::u16string(28, u'x') + u"y");
}

TEST(Str1Test, AppendToASharedBufferCopiesFirst) {
  Str1 a;
  a.copy(u"shared");
  Str1 b(a);
  EXPECT_EQ(b.getBuffer(), a.getBuffer());
  EXPECT_EQ(a.getBuffer()->getRefCount(), 2);

  b.append(u" and changed");
  EXPECT_NE(b.getBuffer(), a.getBuffer());
  EXPECT_EQ(textOf(a), u"shared");
  EXPECT_EQ(textOf(b), u"shared and changed");
  EXPECT_EQ(a.getBuffer()->getRefCount(), 1);

  Str1 c;
  c = a;
  // A full replacement keeps nothing of the shared text, yet still has to leave a's buffer alone.
  c.copy(u"other");
  EXPECT_EQ(textOf(a), u"shared");
  EXPECT_EQ(textOf(c), u"other");
}

TEST(Str1Test, ToUpperCopiesASharedBufferOnlyWhenSomethingChanges) {
  Str1 a;
  a.copy(u"MixedCase");
  Str1 b;
  b.setTo(a);
  // The scan stops at index 1, the first character that changes, and only then is the shared
  // buffer copied.
  b.toUpper();
  EXPECT_EQ(textOf(b), u"MIXEDCASE");
  EXPECT_EQ(textOf(a), u"MixedCase");

  Str1 upper;
  upper.copy(u"ALREADY UPPER 123");
  Str1 shared(upper);
  // All 17 characters pass the scan, so toUpper returns before reserve.
  shared.toUpper();
  EXPECT_EQ(shared.getBuffer(), upper.getBuffer());
  EXPECT_EQ(textOf(shared), u"ALREADY UPPER 123");
}

TEST(Str1Test, AppendingItsOwnTextReadsTheOldCharacters) {
  Str1 s;
  s.copy(u"abcdef");
  // 12 characters would fit in the 16 there are, but the hold on the buffer makes it count as
  // shared, so the text moves and the source stays readable.
  s.append(s.getData(), s.getLength());
  EXPECT_EQ(textOf(s), u"abcdefabcdef");
  s.copy(s.getData() + 3, 6);
  EXPECT_EQ(textOf(s), u"defabc");

  Str1Fixed<128> fixed(u"xyz");
  // The embedded buffer now has three references, the owner's, the current one and the hold, so
  // the result lands in a new buffer although 128 characters are available.
  fixed.append(fixed.getData(), 3);
  EXPECT_EQ(textOf(fixed), u"xyzxyz");
}

TEST(Str1Test, TextBeyondTheLargestCapacityIsRefused) {
  Str1 s;
  s.copy(u"keep");
  // 4 + kMaxCapacity is over the limit and is refused before reserve touches anything.
  EXPECT_THROW(s.append(u'x', StrBuf1::kMaxCapacity), RangeErrorException);
  EXPECT_EQ(textOf(s), u"keep");
}

TEST(Str1FixedTest, StartsOnItsEmbeddedBufferAndWritesThereWithoutAllocating) {
  Str1Fixed<128> s;
  const StrBuf1* embedded = s.getBuffer();
  ASSERT_NE(embedded, nullptr);
  EXPECT_TRUE(embedded->isStatic());
  EXPECT_EQ(embedded->getRefCount(), 2);  // the owner's static one and the current one
  // An ordinary question allows the current reference beside the owner's; an exclusive one does
  // not, as the string still uses the buffer.
  EXPECT_EQ(embedded->isPrivatelyHeld(0), 128);
  EXPECT_EQ(embedded->isPrivatelyHeld(1), 0);
  EXPECT_EQ(s.getLength(), 0);

  s.copy(u"short text");
  s.append(u'.', 118);  // exactly 128
  EXPECT_EQ(s.getBuffer(), embedded);
  EXPECT_EQ(s.getLength(), 128);

  s.append(u'!', 1);  // 129 keeping the text: max(129, 9 * 20) = 180, rounded 192
  EXPECT_NE(s.getBuffer(), embedded);
  EXPECT_EQ(s.getBuffer()->getBufCapacity(), 192);
  EXPECT_EQ(textOf(s), u"short text" + std::u16string(118, u'.') + u"!");
  // Only the owner's reference is left, which is what lets the string come back later.
  EXPECT_EQ(embedded->getRefCount(), 1);
}

TEST(Str1FixedTest, ReturnsToItsEmbeddedBufferWhenTheOtherOneIsShared) {
  Str1Fixed<128> s;
  const StrBuf1* embedded = s.getBuffer();
  // Nothing is kept from the empty string, so 200 is only rounded to 208, without the extra
  // quarter.
  s.append(u'a', 200);
  Str1 keeper(s);  // shares the large buffer
  EXPECT_EQ(keeper.getBuffer(), s.getBuffer());

  // With keeper sharing the large buffer, s may not write there, and fastAllocBuffer offers the
  // embedded one, whose 128 characters are enough for 10. Without keeper the text would stay in
  // the large buffer.
  s.copy(u"fits again");
  EXPECT_EQ(s.getBuffer(), embedded);
  EXPECT_EQ(textOf(s), u"fits again");
  EXPECT_EQ(textOf(keeper), std::u16string(200, u'a'));
}

// The embedded buffer dies with its owner: copies of the owner's text must not share
// it (LeakSanitizer/ASan report any use after the owner is gone).
TEST(Str1FixedTest, CopiesOfItsEmbeddedTextOutliveIt) {
  Str1 survivor;
  Str1 assigned;
  {
    Str1Fixed<128> owner(u"embedded");
    survivor.setTo(owner);
    assigned = owner;
    EXPECT_NE(survivor.getBuffer(), owner.getBuffer());
    EXPECT_EQ(owner.getBuffer()->getRefCount(), 2);

    // twin has an embedded room of its own and the 8 characters are written there.
    Str1Fixed<128> twin(owner);
    EXPECT_EQ(textOf(twin), u"embedded");
    EXPECT_NE(twin.getBuffer(), owner.getBuffer());
  }
  EXPECT_EQ(textOf(survivor), u"embedded");
  EXPECT_EQ(textOf(assigned), u"embedded");
}

TEST(Str1FixedTest, CopyingIntoAFixedStringUsesItsRoom) {
  Str1 plain;
  plain.copy(u"from a plain string");
  Str1Fixed<128> fixed(plain);  // a plain (non-static) buffer is shared
  EXPECT_EQ(fixed.getBuffer(), plain.getBuffer());
  // 19 characters plus 1 make 20, which the idle embedded room can hold.
  fixed.append(u"!");  // shared: the text moves into the embedded room
  EXPECT_EQ(fixed.getBuffer()->getBufCapacity(), 128);
  EXPECT_TRUE(fixed.getBuffer()->isStatic());
  EXPECT_EQ(textOf(fixed), u"from a plain string!");
  EXPECT_EQ(textOf(plain), u"from a plain string");
}

TEST(Str1Test, SearchPrefixSubstringAndIndexing) {
  Str1Copy s(u"tvrn://srv/db?x=1");
  EXPECT_EQ(s.indexOf(u':'), 4);
  EXPECT_EQ(s.indexOf(u'/', 7), 10);
  EXPECT_EQ(s.indexOf(u'#'), -1);
  // A start beyond the end finds nothing; a negative one would count as 0.
  EXPECT_EQ(s.indexOf(u't', 99), -1);
  EXPECT_TRUE(s.startsWith(u"tvrn:"));
  EXPECT_TRUE(s.startsWith(Str1Copy(u"tv")));
  EXPECT_FALSE(s.startsWith(u"tvrn://srv/db?x=12"));
  EXPECT_EQ(s[5], u'/');
  struct Case {
    int32_t begin, end;
    const char16_t* expected;
  };
  // -1 and 999 both run to the end, a begin at or above the end gives nothing, and -2 is raised to
  // 0.
  const Case cases[] = {{0, 4, u"tvrn"}, {14, -1, u"x=1"}, {14, 999, u"x=1"}, {7, 7, u""}, {9, 3, u""}, {-2, 2, u"tv"}};
  for (const Case& c : cases) EXPECT_EQ(textOf(s.substring(c.begin, c.end)), c.expected) << c.begin << " " << c.end;
  // A substring shares the buffer; writing to it leaves the whole text alone.
  Str1 part = s.substring(7, 10);
  EXPECT_EQ(part.getBuffer(), s.getBuffer());
  // part starts at offset 7 of the shared buffer; writing in place would overwrite the '/' at
  // index 10, so its 3 characters move first.
  part.append(u'!', 1);
  EXPECT_EQ(textOf(part), u"srv!");
  EXPECT_EQ(textOf(s), u"tvrn://srv/db?x=1");
  // Out of a static buffer the substring owns its characters.
  Str1Fixed<32> fixed(u"abcdef");
  // setTo copied the static text, so substring cuts a copy instead of moving an offset.
  Str1 cut = fixed.substring(1, 3);
  EXPECT_NE(cut.getBuffer(), fixed.getBuffer());
  EXPECT_EQ(textOf(cut), u"bc");
}

TEST(Str1Test, LocalAndStaticStringsNeverWriteBeyondOrIntoTheirText) {
  char16_t room[8] = {};
  {
    Str1Local local(room, 8);
    local.copy(u"abc");
    EXPECT_EQ(local.getData(), room);
    local.append(u"defghijk");  // longer than the room: moves out
    EXPECT_NE(local.getData(), room);
    EXPECT_EQ(textOf(local), u"abcdefghijk");
  }
  static const char16_t kText[] = u"constant";
  Str1Static fixed(kText);
  EXPECT_EQ(fixed.getData(), kText);
  EXPECT_EQ(fixed.getLength(), 8);
  Str1 copy(fixed);
  EXPECT_NE(copy.getData(), kText);
  // The third reference taken by Str1Static makes reserve see a shared buffer, so the text moves
  // before the write.
  fixed.append(u'!', 1);
  EXPECT_EQ(textOf(fixed), u"constant!");
  EXPECT_EQ(std::u16string(kText), u"constant");
  fixed.toUpper();
  EXPECT_EQ(std::u16string(kText), u"constant");
}

TEST(Str1Test, NarrowConversionsInAnEncoding) {
  Str1 s("p\xc3\xa9", -1, u"UTF-8");
  EXPECT_EQ(textOf(s), u"p\u00e9");
  // The same letter is two bytes in UTF-8 and one in ISO-8859-1.
  EXPECT_EQ(s.appendA("\xe9", 1, u"ISO-8859-1"), 0);
  EXPECT_EQ(textOf(s), u"p\u00e9\u00e9");
  int32_t length = -1;
  EXPECT_EQ(s.getLengthA(&length, u"UTF-8", 0), 0);
  // 1 + 2 + 2 bytes; from index 1 the p drops out and 4 remain.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(s.getLengthA(&length, u"UTF-8", 1), 0);
  EXPECT_EQ(length, 4);
  // No bytes means a count of 0, so no converter is asked for and the null encoding does not
  // matter.
  EXPECT_EQ(textOf(Str1(nullptr, -1, nullptr)), u"");

  char out[8];
  std::memset(out, '#', sizeof out);
  int32_t written = -1, position = 0;
  EXPECT_EQ(s.convertToAZ(out, 8, u"UTF-8", &written, &position), 0);
  EXPECT_EQ(std::string(out), "p\xc3\xa9\xc3\xa9");
  EXPECT_EQ(written, 5);
  EXPECT_EQ(position, 3);

  // Too small: what fits is written and terminated; the rest is measured from there.
  std::memset(out, '#', sizeof out);
  position = 0;
  // Size 3 leaves 2 bytes beside the terminator: p takes one, and the next letter needs two, so
  // conversion stops at index 1.
  EXPECT_EQ(s.convertToAZ(out, 3, u"UTF-8", &written, &position), static_cast<int32_t>(0x80004009));
  EXPECT_EQ(written, 1);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[3], '#');
  EXPECT_EQ(s.getLengthA(&length, u"UTF-8", position), 0);
  // 1 written, 4 still needed and the terminator: the full size of 6.
  EXPECT_EQ(written + length + 1, 6);
  EXPECT_EQ(s.convertToAZ(nullptr, 0, u"UTF-8", &written, nullptr), static_cast<int32_t>(0x80004009));

  // An unknown encoding answers a failure status, never an exception.
  EXPECT_LT(s.getLengthA(&length, u"no-such-encoding", 0), 0);
  EXPECT_LT(s.appendA("x", 1, u"no-such-encoding"), 0);
  // The failed append left the text unchanged.
  EXPECT_EQ(std::u16string(s.toVQString().getData()), u"p\u00e9\u00e9");
}

}  // namespace
}  // namespace vq
