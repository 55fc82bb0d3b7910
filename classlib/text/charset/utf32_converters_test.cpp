// The UTF-32 converters: byte order, surrogate pairing across calls, the surrogate
// and range errors, short input and short room.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_utf32_be.h"
#include "classlib/text/charset/btc_utf32_le.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/ctb_utf32_be.h"
#include "classlib/text/charset/ctb_utf32_le.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;

// Checks the UTF-32 encoders and decoders against hand-written bytes and at the edges of their
// input and output. The first test runs one text through both byte orders, deriving the
// little-endian bytes from the big-endian table. The encoder tests then cover unpaired surrogates
// and short room, and the decoder tests cover forbidden values, incomplete groups and
// substitution. Calls to convert share running input and output positions, so several tests check
// where these stop as well as what was written. The last test replaces the byte-order operation by
// a subclass.
const std::u16string kText = u"A\uFEFF\U0001F600\U0010FFFF";
// Six UTF-16 units become four groups of four bytes: the pair D83D DE00 is the single group 00 01
// F6 00.
const Bytes kBigEndian = {0, 0, 0, 0x41, 0, 0, 0xFE, 0xFF, 0, 0x01, 0xF6, 0x00, 0, 0x10, 0xFF, 0xFF};

// Swaps the outer and the inner two bytes of a group, so 00 01 F6 00 becomes 00 F6 01 00. A
// remainder shorter than four bytes is left alone.
Bytes reverseGroups(Bytes bytes) {
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  return bytes;
}

TEST(Utf32Converters, UseTheirByteOrderWithoutAMark) {
  Reference<CTBUTF32BE> bigEncoder(new CTBUTF32BE());
  Reference<CTBUTF32LE> littleEncoder(new CTBUTF32LE());
  Reference<BTCUTF32BE> bigDecoder(new BTCUTF32BE());
  Reference<BTCUTF32LE> littleDecoder(new BTCUTF32LE());
  EXPECT_EQ(testing::encodeWhole(*bigEncoder, kText), kBigEndian);
  EXPECT_EQ(testing::encodeWhole(*littleEncoder, kText), reverseGroups(kBigEndian));
  EXPECT_EQ(testing::decodeWhole(*bigDecoder, kBigEndian), kText);
  EXPECT_EQ(testing::decodeWhole(*littleDecoder, reverseGroups(kBigEndian)), kText);
}

TEST(Utf32Encoder, WritesALoneLowSurrogateAsItsValue) {
  Reference<CTBUTF32BE> encoder(new CTBUTF32BE());
  // A low surrogate with no high one before it is written as a plain value, unlike a lone high
  // surrogate, which is refused in the next test.
  EXPECT_EQ(testing::encodeWhole(*encoder, u"\xDC00"), (Bytes{0, 0, 0xDC, 0x00}));
}

TEST(Utf32Encoder, RefusesAHighSurrogateWithoutItsLowOne) {
  Reference<CTBUTF32LE> encoder(new CTBUTF32LE());
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  const std::u16string text =
      u"a\xD83D"
      u"b";
  const testing::Thrown thrown = testing::convertOnce(*encoder, std::vector<char16_t>(text.begin(), text.end()));
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, VQ_E_INVALID_CHARACTER);
  EXPECT_EQ(thrown.description, u"leading surrogate without trailing");
  // The input index has passed "a" and the surrogate and stands at "b", the unit that showed the
  // pair to be broken. The four output bytes are the finished "a".
  EXPECT_EQ(thrown.inputIndex, 2);
  EXPECT_EQ(thrown.outputIndex, 4);
  // The surrogate stays pending: flush refuses it until reset.
  uint8_t out[4];
  int32_t produced = 0;
  EXPECT_THROW(encoder->flush(out, produced, 4), InvalidCharacterException);
  encoder->reset();
  EXPECT_EQ(encoder->flush(out, produced, 4), 0);
}

TEST(Utf32Encoder, StopsWithLessThanFourBytesOfRoom) {
  Reference<CTBUTF32LE> encoder(new CTBUTF32LE());
  const char16_t text[] = u"ab";
  uint8_t out[8];
  int32_t in = 0;
  int32_t produced = 0;
  // Seven bytes hold one group of four; the three left over are not enough for "b", which stays
  // unread.
  EXPECT_EQ(encoder->convert(text, in, 2, out, produced, 7), 4);
  EXPECT_EQ(in, 1);
}

TEST(Utf32Decoder, RefusesSurrogateValuesAtTheirGroup) {
  Reference<BTCUTF32BE> decoder(new BTCUTF32BE());
  const testing::Thrown thrown = testing::convertOnce(*decoder, Bytes{0, 0, 0, 0x41, 0x00, 0x00, 0xD8, 0x00});
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, VQ_E_INVALID_CHARACTER);
  EXPECT_EQ(thrown.description, u"Illegal UTF-32 char in surrogate range");
  // The index is the start of the refused group, which is not consumed. The output index counts
  // UTF-16 units, here the one for "A".
  EXPECT_EQ(thrown.inputIndex, 4);
  EXPECT_EQ(thrown.outputIndex, 1);
}

TEST(Utf32Decoder, SubstitutesOrRefusesValuesAboveTheLastCodePoint) {
  Reference<BTCUTF32BE> decoder(new BTCUTF32BE());
  // 0x110000 is the first value past U+10FFFF. FFFFFFFF is the largest 32-bit value and would pass
  // an upper limit check made on signed numbers.
  const Bytes bytes = {0x00, 0x11, 0x00, 0x00, 0, 0, 0, 'z', 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(testing::decodeWhole(*decoder, bytes), u"\uFFFDz\uFFFD");
  decoder->setSubstitutionMode(false);
  const testing::Thrown thrown = testing::convertOnce(*decoder, bytes);
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, VQ_E_UNMAPPABLE_CHARACTER);
  EXPECT_EQ(thrown.inputIndex, 0);
}

TEST(Utf32Decoder, LeavesAShortRemainderAndNeedsRoomForAPair) {
  Reference<BTCUTF32LE> decoder(new BTCUTF32LE());
  const uint8_t bytes[] = {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00, 'b', 0, 0};
  char16_t out[4];
  int32_t in = 0;
  int32_t produced = 0;
  EXPECT_EQ(decoder->convert(bytes, in, 11, out, produced, 2), 1) << "one unit of room left for the pair";
  EXPECT_EQ(in, 4);
  // The same input is passed again and the positions carry on from in = 4 and produced = 1. The
  // result, 2, counts only this call's units, although produced is now 3.
  EXPECT_EQ(decoder->convert(bytes, in, 11, out, produced, 4), 2);
  EXPECT_EQ(in, 8) << "three trailing bytes stay";
  EXPECT_EQ(std::u16string(out, 3), u"a\U0001F600");
}

TEST(Utf32Decoder, WritesASubstitutionWhenTheRoomEqualsItsLength) {
  Reference<BTCUTF32LE> decoder(new BTCUTF32LE());
  const char16_t two[] = {u'<', u'>'};
  decoder->setSubstitutionChars(two, 2);
  // Low byte first this is 0x00110000, just above the last code point, so the substitution
  // applies.
  const uint8_t bytes[] = {0, 0, 0x11, 0};
  char16_t out[2];
  int32_t in = 0;
  int32_t produced = 1;
  // The last argument is an end position, not the room left: with produced at 1 and a limit of 2,
  // only one unit fits. The two-unit substitution is not split, and the input stays unread for the
  // next call.
  EXPECT_EQ(decoder->convert(bytes, in, 4, out, produced, 2), 0);
  EXPECT_EQ(in, 0);
  produced = 0;
  EXPECT_EQ(decoder->convert(bytes, in, 4, out, produced, 2), 2);
  EXPECT_EQ(in, 4);
}

class RotatedEncoder : public CTBUTF32LE {
 protected:
  // XOR is its own inverse, so the decoder can use the same operation.
  uint32_t byteOrder32(uint32_t value) const override { return value ^ 0x0F0F0F0F; }
};
class RotatedDecoder : public BTCUTF32LE {
 protected:
  uint32_t byteOrder32(uint32_t value) const override { return value ^ 0x0F0F0F0F; }
};

TEST(Utf32Converters, AskTheByteOrderOperationForAnyOtherOrder) {
  Reference<RotatedEncoder> encoder(new RotatedEncoder());
  Reference<RotatedDecoder> decoder(new RotatedDecoder());
  const Bytes bytes = testing::encodeWhole(*encoder, u"A");
  // 0x00000041 ^ 0x0F0F0F0F is 0x0F0F0F4E, which is stored low byte first.
  EXPECT_EQ(bytes, (Bytes{0x4E, 0x0F, 0x0F, 0x0F}));
  EXPECT_EQ(testing::decodeWhole(*decoder, bytes), u"A");
}

}  // namespace
}  // namespace vq::text::charset
