// The UTF-8 encoder: the byte forms, surrogate pairs across calls and room, and the
// surrogate errors.
#include "classlib/text/charset/ctb_utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/reference.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;

// Text that both convert and flush must report for a high surrogate with no low one after it.
const std::u16string kLeadingText = u"leading surrogate without trailing";

struct Form {
  std::u16string text;
  Bytes bytes;
};

// The entries sit on both sides of the limits where the length changes: U+007F and U+0080, U+07FF
// and U+0800, U+FFFF and U+10000. U+20AC shows the split: 0x20AC >> 12 is 2, giving E2, the next
// six bits are 2, giving 82, and the last six are 0x2C, giving AC. U+0000 is built by count
// because a plain literal would end at it and be empty.
const Form kForms[] = {
    {std::u16string(1, u'\0'), {0x00}},
    {u"\u007F", {0x7F}},
    {u"\u0080", {0xC2, 0x80}},
    {u"\u00E9", {0xC3, 0xA9}},
    {u"\u07FF", {0xDF, 0xBF}},
    {u"\u0800", {0xE0, 0xA0, 0x80}},
    {u"\u20AC", {0xE2, 0x82, 0xAC}},
    {u"\uFFFF", {0xEF, 0xBF, 0xBF}},
    {u"\U00010000", {0xF0, 0x90, 0x80, 0x80}},
    {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
    {u"\U0010FFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
    // A lone low surrogate is written in the three-byte form of its value.
    {u"\xDC00", {0xED, 0xB0, 0x80}},
};

TEST(Utf8Encoder, WritesEveryForm) {
  Reference<CTBUTF8> encoder(new CTBUTF8());
  // One encoder serves all forms, which works because no text here ends on a high surrogate and so
  // none leaves state behind.
  for (const Form& form : kForms) EXPECT_EQ(testing::encodeWhole(*encoder, form.text), form.bytes);
}

TEST(Utf8Encoder, KeepsAPairWhoseBytesDoNotFit) {
  Reference<CTBUTF8> encoder(new CTBUTF8());
  const char16_t text[] = u"\U0001F600";
  uint8_t out[4];
  int32_t in = 0;
  int32_t produced = 0;
  // Room for three bytes is one short of the four-byte form, so the call stops at the low
  // surrogate without writing.
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 3), 0);
  EXPECT_EQ(in, 1) << "the high surrogate is pending, the low one waits";
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 4), 4);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(encoder->flush(out, produced, 4), 0);
}

TEST(Utf8Encoder, PairsASurrogateLeftPendingByTheLastCall) {
  Reference<CTBUTF8> encoder(new CTBUTF8());
  const char16_t first[] = {u'a', 0xD83D};
  const char16_t second[] = {0xDE00, u'b'};
  uint8_t out[8];
  int32_t in = 0;
  int32_t produced = 0;
  EXPECT_EQ(encoder->convert(first, in, 2, out, produced, 8), 1);
  EXPECT_EQ(in, 2);
  in = 0;
  // The output index carries on at 1 after the first call, so the four bytes of the pair and the b
  // make 5 more.
  EXPECT_EQ(encoder->convert(second, in, 2, out, produced, 8), 5);
  EXPECT_EQ(Bytes(out, out + produced), (Bytes{'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}));
}

TEST(Utf8Encoder, RefusesAHighSurrogateWithoutItsLowOne) {
  // The literal is split in two because b is a hexadecimal digit and would otherwise be read as
  // part of the escape.
  for (const std::u16string& text : {std::u16string(u"a\xD83D"
                                                    u"b"),
                                     std::u16string(u"a\xD83D\xD83D")}) {
    Reference<CTBUTF8> encoder(new CTBUTF8());
    const testing::Thrown thrown = testing::convertOnce(*encoder, std::vector<char16_t>(text.begin(), text.end()));
    ASSERT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.result, VQ_E_INVALID_CHARACTER);
    EXPECT_EQ(thrown.description, kLeadingText);
    EXPECT_EQ(thrown.inputIndex, 2) << "at the unit after the surrogate";
    EXPECT_EQ(thrown.outputIndex, 1);
  }
}

TEST(Utf8Encoder, FlushRefusesAPendingHighSurrogateUntilReset) {
  Reference<CTBUTF8> encoder(new CTBUTF8());
  const char16_t text[] = {u'a', 0xDBFF};
  uint8_t out[8];
  int32_t in = 0;
  int32_t produced = 0;
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 8), 1);
  EXPECT_EQ(in, 2);
  // The surrogate was consumed by convert, so flush is the last place where its missing partner
  // can be noticed.
  try {
    encoder->flush(out, produced, 8);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidCharacterException& e) {
    EXPECT_EQ(std::u16string(e.getDescription().getData()), kLeadingText);
  }
  encoder->reset();
  EXPECT_EQ(encoder->flush(out, produced, 8), 0);
}

TEST(Utf8Encoder, NeverSubstitutes) {
  Reference<CTBUTF8> encoder(new CTBUTF8());
  encoder->setSubstitutionMode(false);
  // Even with substitution off, the lone low surrogate comes out as ED B0 80 instead of raising an
  // error, and U+FFFD is encoded as an ordinary character.
  EXPECT_EQ(testing::encodeWhole(*encoder, u"\xDC00\uFFFD\U0010FFFF"),
            (Bytes{0xED, 0xB0, 0x80, 0xEF, 0xBF, 0xBD, 0xF4, 0x8F, 0xBF, 0xBF}));
}

TEST(Utf8Encoder, CopiesLongAsciiRunsExactly) {
  // Runs longer than the sixteen-unit blocks, with the non-ASCII unit at every offset.
  Reference<CTBUTF8> encoder(new CTBUTF8());
  for (int32_t at = 0; at < 40; ++at) {
    std::u16string text;
    for (int32_t i = 0; i < 40; ++i) text += static_cast<char16_t>('a' + i % 26);
    Bytes expected(text.begin(), text.end());
    text[at] = u'\u0100';
    // U+0100 takes two bytes: 0x100 >> 6 is 4, giving C4, and the low six bits are 0, giving 80.
    expected[at] = 0xC4;
    expected.insert(expected.begin() + at + 1, 0x80);
    EXPECT_EQ(testing::encodeWhole(*encoder, text), expected) << at;
    // With room for 17 bytes per call one block of sixteen fits and little is left after it, so
    // the text is resumed from the middle of runs.
    EXPECT_EQ(testing::encodeWhole(*encoder, text, 17), expected) << at;
  }
}

}  // namespace
}  // namespace vq::text::charset

namespace vq::text::charset {
namespace {

// Long mixed text encodes the same through the block paths (ample room) and unit by
// unit (room below a block).
TEST(Utf8Encoder, BlockPathsAgreeWithTheUnitByUnitPath) {
  static const char16_t kPieces[] = {u'a', u' ', u'\u00E9', u'\u07FF', u'\u0080', u'\u20AC', u'\u4E00'};
  // A fixed seed makes the 200 texts the same on each run, so a failing round can be repeated.
  uint32_t random = 7;
  for (int32_t round = 0; round < 200; ++round) {
    std::u16string text;
    while (text.size() < 100) {
      random = random * 1103515245u + 12345u;
      // The shift skips the low bits of the generator, which repeat after short periods.
      const uint32_t pick = (random >> 8) % 16;
      if (pick == 15) {
        text += u"\U0001F600";
      } else {
        // Of sixteen picks, six give a, one a space, four U+00E9, one U+07FF, one U+0080 and two
        // the three-byte characters: 13 selects index 6 and 14 index 5. Pick 15 was taken above as
        // the surrogate pair.
        text += kPieces[pick < 6 ? 0 : pick < 7 ? 1 : pick < 11 ? 2 : pick < 12 ? 3 : pick < 13 ? 4 : 5 + pick % 2];
      }
    }
    Reference<CTBUTF8> encoder(new CTBUTF8());
    // Room for 15 bytes is below the 16 that encodeLatinBlocks asks for, so the second run never
    // takes a block.
    EXPECT_EQ(testing::encodeWhole(*encoder, text), testing::encodeWhole(*encoder, text, 15)) << round;
  }
}

}  // namespace
}  // namespace vq::text::charset
