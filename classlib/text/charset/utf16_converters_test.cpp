// The UTF-16 converters: byte order, no byte-order mark, unchecked surrogates, the
// room rules and the byte-order operation as the loops use it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_utf16_be.h"
#include "classlib/text/charset/btc_utf16_le.h"
#include "classlib/text/charset/ctb_utf16_be.h"
#include "classlib/text/charset/ctb_utf16_le.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;

// U+FEFF is an ordinary character and lone or reversed surrogates pass unchecked.
const std::u16string kText =
    u"A\u00E9\uFEFF\U0001F600\xDC00\xD800"
    u"z";
// Eight units, high byte first, make 16 bytes. U+1F600 is the pair D83D DE00; the reversed DC00
// D800 after it stays two separate units.
const Bytes kBigEndian = {0x00, 0x41, 0x00, 0xE9, 0xFE, 0xFF, 0xD8, 0x3D,
                          0xDE, 0x00, 0xDC, 0x00, 0xD8, 0x00, 0x00, 0x7A};

// Works on its own copy, so the shared table stays unchanged. The bound i + 1 leaves an odd last
// byte where it is.
Bytes swapPairs(Bytes bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

TEST(Utf16Converters, UseTheirByteOrderWithoutAMark) {
  Reference<CTBUTF16BE> bigEncoder(new CTBUTF16BE());
  Reference<CTBUTF16LE> littleEncoder(new CTBUTF16LE());
  Reference<BTCUTF16BE> bigDecoder(new BTCUTF16BE());
  Reference<BTCUTF16LE> littleDecoder(new BTCUTF16LE());
  EXPECT_EQ(testing::encodeWhole(*bigEncoder, kText), kBigEndian);
  EXPECT_EQ(testing::encodeWhole(*littleEncoder, kText), swapPairs(kBigEndian));
  EXPECT_EQ(testing::decodeWhole(*bigDecoder, kBigEndian), kText);
  EXPECT_EQ(testing::decodeWhole(*littleDecoder, swapPairs(kBigEndian)), kText);
}

TEST(Utf16Converters, NeverSubstituteOrThrow) {
  Reference<CTBUTF16LE> encoder(new CTBUTF16LE());
  Reference<BTCUTF16LE> decoder(new BTCUTF16LE());
  // With substitution off, a converter that objected to the lone surrogates in the text would have
  // to throw; the round trip shows that neither does.
  encoder->setSubstitutionMode(false);
  decoder->setSubstitutionMode(false);
  const Bytes bytes = testing::encodeWhole(*encoder, kText);
  EXPECT_EQ(testing::decodeWhole(*decoder, bytes), kText);
  uint8_t out[4];
  int32_t produced = 0;
  // Nothing is held back between calls, not even after a surrogate, so flush has nothing to write.
  EXPECT_EQ(encoder->flush(out, produced, 4), 0);
}

TEST(Utf16Encoder, WritesWholeUnitsOnly) {
  Reference<CTBUTF16BE> encoder(new CTBUTF16BE());
  const char16_t text[] = u"abcd";
  uint8_t out[5];
  int32_t in = 0;
  int32_t produced = 0;
  // Five bytes of room hold two whole units. The fifth byte stays unused and the input stops at
  // index 2, so the caller can go on from "c".
  EXPECT_EQ(encoder->convert(text, in, 4, out, produced, 5), 4);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(produced, 4);
}

TEST(Utf16Decoder, LeavesAnOddLastByte) {
  Reference<BTCUTF16LE> decoder(new BTCUTF16LE());
  const uint8_t bytes[] = {'a', 0, 'b', 0, 'c'};
  char16_t out[4];
  int32_t in = 0;
  int32_t produced = 0;
  // The return value counts the units written, while the input index stops at 4, before the lone
  // "c". The decoder does not store that byte, so flush neither writes nor throws, and the caller
  // must supply it again.
  EXPECT_EQ(decoder->convert(bytes, in, 5, out, produced, 4), 2);
  EXPECT_EQ(in, 4);
  EXPECT_EQ(decoder->flush(out, produced, 4), 0);
  EXPECT_EQ(produced, 2);
}

// A byte order that is neither the machine's nor its reverse goes through the
// operation unit by unit.
class RotatedEncoder : public CTBUTF16LE {
 protected:
  // XOR with a constant undoes itself, so the same operation serves the encoder and the decoder.
  uint16_t byteOrder16(uint16_t unit) const override { return static_cast<uint16_t>(unit ^ 0x0F0F); }
};
class RotatedDecoder : public BTCUTF16LE {
 protected:
  uint16_t byteOrder16(uint16_t unit) const override { return static_cast<uint16_t>(unit ^ 0x0F0F); }
};

TEST(Utf16Converters, AskTheByteOrderOperationForAnyOtherOrder) {
  Reference<RotatedEncoder> encoder(new RotatedEncoder());
  Reference<RotatedDecoder> decoder(new RotatedDecoder());
  const Bytes bytes = testing::encodeWhole(*encoder, u"AB");
  // 0x0041 ^ 0x0F0F is 0x0F4E, stored low byte first as 4E 0F; 0x0042 gives 0x0F4D in the same
  // way.
  EXPECT_EQ(bytes, (Bytes{0x4E, 0x0F, 0x4D, 0x0F}));
  EXPECT_EQ(testing::decodeWhole(*decoder, bytes), u"AB");
}

}  // namespace
}  // namespace vq::text::charset
