// The AMP-7 converters: the forms, the pending high surrogate, the unmappable top
// range, invalid input consumed one byte at a time, cut-short forms and the room a
// substitution needs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_amp7.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/ctb_amp7.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;
using testing::bytesOf;

struct Encoded {
  std::u16string text;
  std::string bytes;
};

// Numeric forms use upper-case digits without leading zeros, so U+00E9 is "&_E9;" and U+0000 is
// "&_0;". Tab, CR and LF pass through as themselves while U+0001 and U+007F do not. The last row
// shows that a low surrogate with no high one before it is written as its own value and not
// refused.
const Encoded kEncoded[] = {
    {u"a&b\t\u00E9", "a&AMP;b\t&_E9;"},
    {u"\r\n ~", "\r\n ~"},
    {std::u16string(1, u'\0'), "&_0;"},
    {u"\u0001\u007F\u0080", "&_1;&_7F;&_80;"},
    {u"'\"", "'\""},
    {u"\u20AC\uFFFD\uFFFF", "&_20AC;&_FFFD;&_FFFF;"},
    {u"\U0001F600\U000FFFFE", "&_1F600;&_FFFFE;"},
    {u"\xDC00", "&_DC00;"},
};

TEST(Amp7Encoder, WritesEveryForm) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  for (const Encoded& row : kEncoded) EXPECT_EQ(testing::encodeWhole(*encoder, row.text), bytesOf(row.bytes));
}

// The encoded form stops at five digits below U+FFFFF while the decoder reads
// "&_FFFFF;": the asymmetry is kept.
TEST(Amp7Encoder, SubstitutesOrRefusesTheTopRange) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  // Substitution is on here without being set, and each character of two units becomes a single
  // "?".
  EXPECT_EQ(testing::encodeWhole(*encoder, u"a\U000FFFFF\U0010FFFF"), bytesOf("a??"));
  encoder->setSubstitutionMode(false);
  // Three units: "a" at 0, the high surrogate at 1 and the low one at 2. The output index of 1
  // expected below counts the "a" written before the exception.
  const std::u16string text = u"a\U0010FFFF";
  const testing::Thrown thrown = testing::convertOnce(*encoder, std::vector<char16_t>(text.begin(), text.end()));
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, VQ_E_UNMAPPABLE_CHARACTER);
  EXPECT_EQ(thrown.inputIndex, 2) << "at the low surrogate that completes the character";
  EXPECT_EQ(thrown.outputIndex, 1);
}

TEST(Amp7Encoder, WritesASubstitutionWhenTheRoomEqualsItsLength) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  const uint8_t two[] = {'<', '>'};
  encoder->setSubstitutionBytes(two, 2);
  const char16_t text[] = u"\U0010FFFF";
  uint8_t out[2];
  int32_t in = 0;
  // Starting at 1 of 2 leaves one byte of room for a two-byte substitution, so the first call
  // writes nothing.
  int32_t produced = 1;
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 2), 0);
  // Only the output position is reset; the input position stays where the first call left it, so
  // the second call must finish the same character.
  produced = 0;
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 2), 2);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(Bytes(out, out + 2), bytesOf("<>"));
}

// The encoder holds a high surrogate between calls, so a pair may be split over two input buffers.
// The test also checks that a flush that throws does not lose the held unit.
TEST(Amp7Encoder, KeepsAFinalHighSurrogatePendingAndFlushRefusesIt) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  const char16_t first[] = {u'a', 0xD83D};
  const char16_t second[] = {0xDE00};
  uint8_t out[16];
  int32_t in = 0;
  int32_t produced = 0;
  EXPECT_EQ(encoder->convert(first, in, 2, out, produced, 16), 1);
  EXPECT_EQ(in, 2) << "the surrogate is consumed";
  try {
    // flush gets a copy of the position, so whatever it does to it leaves produced at 1 for the
    // next convert.
    int32_t flushed = produced;
    encoder->flush(out, flushed, 16);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidCharacterException& e) {
    EXPECT_EQ(std::u16string(e.getDescription().getData()), u"leading surrogate without trailing");
  }
  in = 0;
  // The low surrogate arrives in a new buffer and completes U+1F600; "&_1F600;" is the eight bytes
  // counted here, after the "a" already in the output.
  EXPECT_EQ(encoder->convert(second, in, 1, out, produced, 16), 8);
  EXPECT_EQ(Bytes(out, out + produced), bytesOf("a&_1F600;"));
  EXPECT_EQ(encoder->flush(out, produced, 16), 0);
}

TEST(Amp7Encoder, RefusesAHighSurrogateWithoutItsLowOne) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \x escape.
  const std::u16string text =
      u"a\xD83D"
      u"b";
  const testing::Thrown thrown = testing::convertOnce(*encoder, std::vector<char16_t>(text.begin(), text.end()));
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, VQ_E_INVALID_CHARACTER);
  EXPECT_EQ(thrown.description, u"leading surrogate without trailing");
  // The error is placed at the "b", the unit that shows that no low surrogate follows, and not at
  // the high surrogate at 1.
  EXPECT_EQ(thrown.inputIndex, 2);
  EXPECT_EQ(thrown.outputIndex, 1);
}

TEST(Amp7Encoder, StopsBeforeAFormThatDoesNotFit) {
  Reference<CTBAMP7> encoder(new CTBAMP7());
  const char16_t text[] = u"a&";
  uint8_t out[8];
  int32_t in = 0;
  int32_t produced = 0;
  // With the end at 5, the "a" leaves four bytes of room while "&AMP;" needs five, so the "&"
  // stays unconsumed and nothing of its form is written. The next call resumes from the same
  // indexes with the end at 8.
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 5), 1);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 8), 5);
  EXPECT_EQ(Bytes(out, out + produced), bytesOf("a&AMP;"));
}

// One row serves three tests: decoding in one piece, decoding in two pieces, and decoding with
// substitution off.
struct Decoded {
  const char* label;
  std::string bytes;
  std::u16string text;  // with substitution mode on
  int32_t errorInput;   // with it off: UnmappableCharacterException here; -1: none
};

// An invalid form costs only its first byte and the rest is read afresh: "&amp;" gives U+FFFD and
// then the plain text "amp;". Five digits are the limit even with leading zeros, so "&_00041;" is
// "A" while "&_123456;" fails. "&_FFFD;" gives the same character as a substitution but is a valid
// form, hence its -1.
const Decoded kDecoded[] = {
    {"plain", "a&AMP;b\t&_E9;", u"a&b\t\u00E9", -1},
    {"named", "&APOS;&QUOT;&AMP;", u"'\"&", -1},
    {"astral", "&_1F600;", u"\U0001F600", -1},
    {"top", "&_FFFFF;", u"\U000FFFFF", -1},
    {"no digits", "&_;", std::u16string(1, u'\0'), -1},
    {"leading zeros", "&_00041;", u"A", -1},
    {"lower-case digits", "&_e9;", u"\u00E9", -1},
    {"replacement character", "&_FFFD;", u"\uFFFD", -1},
    {"controls", "\x01\x7F", u"\u0001\u007F", -1},
    {"lower-case name", "&amp;", u"\uFFFDamp;", 0},
    {"unknown name", "x&AMPS;", u"x\uFFFDAMPS;", 1},
    {"unknown start", "&X", u"\uFFFDX", 0},
    {"sixth digit", "&_123456;", u"\uFFFD_123456;", 0},
    {"non-digit", "&_12G;", u"\uFFFD_12G;", 0},
    {"high byte",
     "a\xE9"
     "b",
     u"a\uFFFDb", 1},
};

// GoogleTest builds a new fixture for each test, so a test that turns substitution off does not
// affect the others.
class DecodedAmp7 : public ::testing::TestWithParam<Decoded> {
 protected:
  Reference<BTCAMP7> decoder{new BTCAMP7()};
};

TEST_P(DecodedAmp7, DecodesOrSubstitutesByte) {
  EXPECT_EQ(testing::decodeWhole(*decoder, bytesOf(GetParam().bytes)), GetParam().text);
}

// The split runs from 0 to the full size, so an empty first part and an empty second part are
// covered too. Splits inside a form pass only if the unconsumed tail of the first part is offered
// again with the second.
TEST_P(DecodedAmp7, SplitAtAnyPositionGivesTheSameText) {
  const Bytes bytes = bytesOf(GetParam().bytes);
  for (int32_t split = 0; split <= static_cast<int32_t>(bytes.size()); ++split)
    EXPECT_EQ(testing::decodeInTwoCalls(*decoder, bytes, split), GetParam().text) << "split " << split;
}

TEST_P(DecodedAmp7, ThrowsAtTheInvalidByteWithoutSubstitution) {
  decoder->setSubstitutionMode(false);
  const testing::Thrown thrown = testing::convertOnce(*decoder, bytesOf(GetParam().bytes));
  EXPECT_EQ(thrown.thrown, GetParam().errorInput >= 0);
  if (!thrown.thrown) return;
  EXPECT_EQ(thrown.result, VQ_E_UNMAPPABLE_CHARACTER);
  EXPECT_EQ(thrown.inputIndex, GetParam().errorInput);
  // Input and output index agree because, in the failing rows, whatever precedes the error is
  // plain bytes of one unit each, as the "x" in "x&AMPS;". A row with a complete form before its
  // error would need a separate expected value.
  EXPECT_EQ(thrown.outputIndex, GetParam().errorInput);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodedAmp7, ::testing::ValuesIn(kDecoded),
                         [](const ::testing::TestParamInfo<Decoded>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so spaces and hyphens are replaced; labels must still differ
                           // after that.
                           for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// A form that is well written but names a surrogate is not an unmappable byte: both modes throw,
// at the "&" at index 2, after "a" and "b" have been written.
TEST(Amp7Decoder, RefusesSurrogateValuesWhateverTheMode) {
  for (bool substitution : {true, false}) {
    Reference<BTCAMP7> decoder(new BTCAMP7());
    decoder->setSubstitutionMode(substitution);
    const testing::Thrown thrown = testing::convertOnce(*decoder, bytesOf("ab&_D800;"));
    ASSERT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.result, VQ_E_INVALID_CHARACTER);
    EXPECT_EQ(thrown.description, u"Invalid AMP-7 sequence (decoded chars in surrogate range)");
    EXPECT_EQ(thrown.inputIndex, 2);
    EXPECT_EQ(thrown.outputIndex, 2);
  }
}

TEST(Amp7Decoder, LeavesACutShortFormUnconsumed) {
  Reference<BTCAMP7> decoder(new BTCAMP7());
  decoder->setSubstitutionMode(false);
  // Each tail is the beginning of a valid form; "&_1F600" lacks only its ";". Substitution is off,
  // so a decoder that took one of them for invalid would throw instead of stopping at 2.
  for (const char* tail : {"&", "&_", "&_1F6", "&_1F600", "&A", "&AM", "&AMP", "&AP", "&APOS", "&Q", "&QUOT"}) {
    const Bytes bytes = bytesOf(std::string("ab") + tail);
    char16_t out[16];
    int32_t in = 0;
    int32_t produced = 0;
    EXPECT_EQ(decoder->convert(bytes.data(), in, static_cast<int32_t>(bytes.size()), out, produced, 16), 2) << tail;
    EXPECT_EQ(in, 2) << tail;
    // Nothing is held back for flush, so the caller alone knows of the tail.
    EXPECT_EQ(decoder->flush(out, produced, 16), 0);
  }
}

TEST(Amp7Decoder, WritesASubstitutionWhenTheRoomEqualsItsLength) {
  Reference<BTCAMP7> decoder(new BTCAMP7());
  const char16_t two[] = {u'<', u'>'};
  decoder->setSubstitutionChars(two, 2);
  const uint8_t bytes[] = {0x80};
  char16_t out[2];
  int32_t in = 0;
  // One unit of room for a two-unit substitution: the byte must stay unconsumed, so that the
  // second call can still replace it.
  int32_t produced = 1;
  EXPECT_EQ(decoder->convert(bytes, in, 1, out, produced, 2), 0);
  produced = 0;
  EXPECT_EQ(decoder->convert(bytes, in, 1, out, produced, 2), 2);
  EXPECT_EQ(in, 1);
}

TEST(Amp7Decoder, NeedsTwoUnitsOfRoomForAPair) {
  Reference<BTCAMP7> decoder(new BTCAMP7());
  const Bytes bytes = bytesOf("a&_10000;");
  char16_t out[4];
  int32_t in = 0;
  int32_t produced = 0;
  // The "a" takes one of two units, and the single one left cannot hold the pair for U+10000, so
  // the input stops at 1 before the "&". With the end at 4 the eight bytes of the form are
  // consumed and two units written.
  EXPECT_EQ(decoder->convert(bytes.data(), in, 9, out, produced, 2), 1);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(decoder->convert(bytes.data(), in, 9, out, produced, 4), 2);
  EXPECT_EQ(in, 9);
}

}  // namespace
}  // namespace vq::text::charset
