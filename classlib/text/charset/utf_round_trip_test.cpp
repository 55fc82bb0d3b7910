// Properties every UTF and AMP-7 converter shares: round trips of well-formed UTF-16,
// conversion split at every position, output windows of every size, the fixed
// values, the argument checks and creation through the class registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>

#include "classlib/class.h"
#include "classlib/class_registry.h"
#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/text/charset/btc_amp7.h"
#include "classlib/text/charset/btc_utf16_be.h"
#include "classlib/text/charset/btc_utf16_le.h"
#include "classlib/text/charset/btc_utf32_be.h"
#include "classlib/text/charset/btc_utf32_le.h"
#include "classlib/text/charset/btc_utf8.h"
#include "classlib/text/charset/ctb_amp7.h"
#include "classlib/text/charset/ctb_utf16_be.h"
#include "classlib/text/charset/ctb_utf16_le.h"
#include "classlib/text/charset/ctb_utf32_be.h"
#include "classlib/text/charset/ctb_utf32_le.h"
#include "classlib/text/charset/ctb_utf8.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;

// One row per encoding, holding the factories and the values the tests expect. The two room fields
// are thresholds: from that window size on, conversion has to finish, while below it a stall is
// allowed.
struct Codec {
  const char* label;
  std::function<CharToByteConverter*()> makeEncoder;
  std::function<ByteToCharConverter*()> makeDecoder;
  const char16_t* name;
  int32_t encoderMaxBytesPerChar;
  int32_t encoderMaxCharsPerByte;
  int32_t decoderMaxBytesPerChar;
  int32_t decoderMaxCharsPerByte;
  Bytes defaultSubstitution;
  uint32_t lastCodePoint;  // the highest code point the encoding carries
  int32_t encodeRoom;      // the output room that every character fits in
  int32_t decodeRoom;
};

// Gives one function shape that fits both factory fields, since a pointer to a concrete converter
// converts to its base pointer. The raw pointer must go straight into a Reference, as the fixture
// does.
template <class T>
T* make() {
  return new T();
}

// The UTF-16 and UTF-32 rows expect U+FFFD in their own byte order as the default substitution,
// UTF-8 and AMP-7 a question mark. A decodeRoom of 2 stands for a surrogate pair that is written
// whole or not at all; the UTF-16 decoders need only 1 because each half can be written alone.
const Codec kCodecs[] = {
    {"UTF8", make<CTBUTF8>, make<BTCUTF8>, u"UTF-8", 6, 1, 6, 4, {0x3F}, 0x10FFFF, 4, 2},
    {"UTF16LE", make<CTBUTF16LE>, make<BTCUTF16LE>, u"UTF-16LE", 4, 4, 4, 4, {0xFD, 0xFF}, 0x10FFFF, 2, 1},
    {"UTF16BE", make<CTBUTF16BE>, make<BTCUTF16BE>, u"UTF-16BE", 4, 4, 4, 4, {0xFF, 0xFD}, 0x10FFFF, 2, 1},
    {"UTF32LE", make<CTBUTF32LE>, make<BTCUTF32LE>, u"UTF-32LE", 4, 4, 4, 4, {0xFD, 0xFF, 0, 0}, 0x10FFFF, 4, 2},
    {"UTF32BE", make<CTBUTF32BE>, make<BTCUTF32BE>, u"UTF-32BE", 4, 4, 4, 4, {0, 0, 0xFF, 0xFD}, 0x10FFFF, 4, 2},
    // AMP-7 stops short of U+FFFFF (see CTBAMP7).
    {"AMP7", make<CTBAMP7>, make<BTCAMP7>, u"AMP-7", 8, 1, 8, 1, {0x3F}, 0xFFFFE, 8, 2},
};

struct Text {
  const char* label;
  std::u16string text;
};

// Each surrogate here must be part of a pair, because highestCodePoint and the round trips rely on
// it. The nul text is built from a count, since a literal would end at its first nul and become a
// second empty text.
const Text kTexts[] = {
    {"empty", u""},
    {"nul", std::u16string(1, u'\0')},
    {"ascii", u"Hello, world!\t\r\n&'\"<>~"},
    {"latin1", u"Gr\u00FC\u00DFe, \u00C4rger, caf\u00E9 \u00FF"},
    {"bmp", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \u20AC \u0800 \u07FF"},
    {"noncharacters", u"\uFFFF\uFFFE\uFFFD\uFEFF"},
    {"astral", u"\U0001F600\U00010000\U0002A6D6"},
    {"last", u"\U0010FFFF"},
    {"amp7_last", u"\U000FFFFE"},
    {"mixed", u"a\u00E9\u20AC\U0001F600z\u0001\u007F\u0080\uD7FF\uE000"},
};

// Expects well-formed UTF-16 and gives 0 for empty text.
uint32_t highestCodePoint(const std::u16string& text) {
  uint32_t highest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a pair and steps over its low half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    highest = std::max(highest, c);
  }
  return highest;
}

// googletest builds a new fixture for each test and codec, so converter state cannot pass from one
// test to another. Within a test, all texts share the same two converters.
class UtfConverters : public ::testing::TestWithParam<Codec> {
 protected:
  Reference<CharToByteConverter> encoder{GetParam().makeEncoder()};
  Reference<ByteToCharConverter> decoder{GetParam().makeDecoder()};

  // Lets a test skip what the encoding cannot represent: for AMP-7, "last" (0x10FFFF) is above
  // 0xFFFFE and is skipped, while "amp7_last" sits exactly on the limit and is kept.
  bool carries(const Text& text) const { return highestCodePoint(text.text) <= GetParam().lastCodePoint; }
};

// The converters are not reset between texts, so state left over from one text would show up in
// the next.
TEST_P(UtfConverters, RoundTripsWellFormedText) {
  for (const Text& text : kTexts) {
    if (!carries(text)) continue;
    const Bytes bytes = testing::encodeWhole(*encoder, text.text);
    EXPECT_EQ(testing::decodeWhole(*decoder, bytes), text.text) << text.label;
  }
}

TEST_P(UtfConverters, DecodesInputSplitAtEveryPosition) {
  for (const Text& text : kTexts) {
    if (!carries(text)) continue;
    const Bytes bytes = testing::encodeWhole(*encoder, text.text);
    // Both ends are included, so one of the two calls may get no new input. In between, the cut
    // can fall inside a form: U+1F600 is F0 9F 98 80 in UTF-8, and splits 1 to 3 must still yield
    // one surrogate pair.
    for (int32_t split = 0; split <= static_cast<int32_t>(bytes.size()); ++split) {
      // Starts each split clean, so that a failure at one position does not spill into the next.
      decoder->reset();
      EXPECT_EQ(testing::decodeInTwoCalls(*decoder, bytes, split), text.text) << text.label << " split " << split;
    }
  }
}

TEST_P(UtfConverters, EncodesInputSplitAtEveryPosition) {
  for (const Text& text : kTexts) {
    if (!carries(text)) continue;
    const Bytes whole = testing::encodeWhole(*encoder, text.text);
    // A split between the halves of a pair ends the first call on a high surrogate. That must not
    // count as an error yet, and the bytes must equal those of the unsplit run.
    for (int32_t split = 0; split <= static_cast<int32_t>(text.text.size()); ++split) {
      encoder->reset();
      EXPECT_EQ(testing::encodeInTwoCalls(*encoder, text.text, split), whole) << text.label << " split " << split;
    }
  }
}

// Output that fills up mid-text stops cleanly: every window size that holds the
// largest form gives the same result, and smaller windows never write past their end.
TEST_P(UtfConverters, ConvertsThroughOutputWindowsOfEverySize) {
  for (const Text& text : kTexts) {
    if (!carries(text)) continue;
    const Bytes whole = testing::encodeWhole(*encoder, text.text);
    // Runs one past the largest encodeRoom, the 8 of AMP-7, so each codec is tried at its
    // threshold and above it.
    for (int32_t room = 1; room <= 9; ++room) {
      bool finished = false;
      // A stalled run ends without a flush, so anything the encoder still holds has to be dropped
      // before the next window size.
      encoder->reset();
      const Bytes bytes = testing::encodeWhole(*encoder, text.text, room, &finished);
      if (room >= GetParam().encodeRoom) {
        EXPECT_TRUE(finished) << text.label << " room " << room;
      }
      // Small windows may finish too, as ASCII does in UTF-8 with room 1, and then the result has
      // to be just as complete.
      if (finished) {
        EXPECT_EQ(bytes, whole) << text.label << " room " << room;
      }
      // Decodes the full encoding rather than this round's bytes, which are cut short if the
      // encoder stalled.
      const std::u16string chars = testing::decodeWhole(*decoder, whole, room, &finished);
      if (room >= GetParam().decodeRoom) {
        EXPECT_TRUE(finished) << text.label << " room " << room;
      }
      if (finished) {
        EXPECT_EQ(chars, text.text) << text.label << " room " << room;
      }
    }
  }
}

// The output range is empty (1 to 1) although input is waiting. Starting at 1 instead of 0 exposes
// a converter that resets the index, and the result must be 0 rather than an exception.
TEST_P(UtfConverters, NoRoomLeavesBothIndexesAlone) {
  const char16_t text[] = u"\U0001F600a";
  const uint8_t bytes[] = {'a', 'b'};
  uint8_t byteOut[1];
  char16_t charOut[1];
  int32_t in = 0;
  int32_t out = 1;
  EXPECT_EQ(encoder->convert(text, in, 3, byteOut, out, 1), 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(decoder->convert(bytes, in, 2, charOut, out, 1), 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 1);
}

TEST_P(UtfConverters, AnswersItsFixedValues) {
  const Codec& codec = GetParam();
  EXPECT_EQ(std::u16string(encoder->getCharacterEncoding()), codec.name);
  EXPECT_EQ(std::u16string(decoder->getCharacterEncoding()), codec.name);
  EXPECT_EQ(encoder->getMaxBytesPerChar(), codec.encoderMaxBytesPerChar);
  EXPECT_EQ(encoder->getMaxCharsPerByte(), codec.encoderMaxCharsPerByte);
  EXPECT_EQ(decoder->getMaxBytesPerChar(), codec.decoderMaxBytesPerChar);
  EXPECT_EQ(decoder->getMaxCharsPerByte(), codec.decoderMaxCharsPerByte);
  Bytes substitution(8);
  // The returned count trims the buffer, so the comparison covers the length as well as the bytes.
  substitution.resize(static_cast<size_t>(encoder->getSubstitutionBytes(substitution.data(), 8)));
  EXPECT_EQ(substitution, codec.defaultSubstitution);
  char16_t chars[3] = {};
  EXPECT_EQ(decoder->getSubstitutionChars(chars, 3), 1);
  EXPECT_EQ(chars[0], u'\uFFFD');
  EXPECT_TRUE(encoder->isSubstitutionMode());
  EXPECT_TRUE(decoder->isSubstitutionMode());
}

// The calls share both indexes, so the later checks also depend on a refused call leaving them as
// they were.
TEST_P(UtfConverters, RefusesBadArguments) {
  const char16_t text[] = u"ab";
  const uint8_t bytes[] = {'a', 'b'};
  uint8_t byteOut[8];
  char16_t charOut[8];
  int32_t in = 0;
  int32_t out = 0;
  EXPECT_THROW(encoder->convert(nullptr, in, 2, byteOut, out, 8), ResultException);
  EXPECT_THROW(encoder->convert(text, in, 2, nullptr, out, 8), ResultException);
  EXPECT_THROW(decoder->convert(nullptr, in, 2, charOut, out, 8), ResultException);
  EXPECT_THROW(decoder->convert(bytes, in, 2, nullptr, out, 8), ResultException);
  in = -1;
  EXPECT_THROW(encoder->convert(text, in, 2, byteOut, out, 8), RangeErrorException);
  EXPECT_THROW(decoder->convert(bytes, in, 2, charOut, out, 8), RangeErrorException);
  in = 3;
  EXPECT_THROW(encoder->convert(text, in, 2, byteOut, out, 8), RangeErrorException);
  in = 0;
  // Start 9 lies past end 8. A start equal to the end is legal, as the empty ranges below show.
  out = 9;
  EXPECT_THROW(decoder->convert(bytes, in, 2, charOut, out, 8), RangeErrorException);
  EXPECT_THROW(encoder->flush(byteOut, out, 8), RangeErrorException);
  EXPECT_THROW(decoder->flush(charOut, out, 8), RangeErrorException);
  // Empty ranges need no arrays.
  in = 0;
  out = 0;
  EXPECT_EQ(encoder->convert(nullptr, in, 0, nullptr, out, 0), 0);
  EXPECT_EQ(decoder->convert(nullptr, in, 0, nullptr, out, 0), 0);
  EXPECT_EQ(encoder->flush(nullptr, out, 0), 0);
  EXPECT_EQ(decoder->flush(nullptr, out, 0), 0);
}

// The label becomes part of the test name, where googletest accepts only letters, digits and
// underscores; "UTF-8" would be refused.
INSTANTIATE_TEST_SUITE_P(All, UtfConverters, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.label); });

// The names under which the library's start-up registers the converters.
struct Row {
  const char16_t* name;
  const std::type_info* type;
};

// The type_info objects live as long as the program, so keeping their addresses is fine.
const Row kRows[] = {
    {u"vq::text::charset::BTCUTF8", &typeid(BTCUTF8)},       {u"vq::text::charset::CTBUTF8", &typeid(CTBUTF8)},
    {u"vq::text::charset::CTBUTF16LE", &typeid(CTBUTF16LE)}, {u"vq::text::charset::BTCUTF16LE", &typeid(BTCUTF16LE)},
    {u"vq::text::charset::CTBUTF16BE", &typeid(CTBUTF16BE)}, {u"vq::text::charset::BTCUTF16BE", &typeid(BTCUTF16BE)},
    {u"vq::text::charset::CTBUTF32LE", &typeid(CTBUTF32LE)}, {u"vq::text::charset::BTCUTF32LE", &typeid(BTCUTF32LE)},
    {u"vq::text::charset::CTBUTF32BE", &typeid(CTBUTF32BE)}, {u"vq::text::charset::BTCUTF32BE", &typeid(BTCUTF32BE)},
    {u"vq::text::charset::BTCAMP7", &typeid(BTCAMP7)},       {u"vq::text::charset::CTBAMP7", &typeid(CTBAMP7)},
};

// The initialiser registers the environment before the tests run, and googletest then owns and
// deletes it. The variable exists only to make that call happen.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Checks the registry both ways: the name leads to a class whose instances have exactly the
// expected type, and the type leads back to the same Class object.
TEST(UtfConverterClasses, AreMadeByTheirRegisteredNames) {
  for (const Row& row : kRows) {
    Class* type = ClassRegistry::forName(row.name);
    Reference<Object> made(type->newInstance());
    ASSERT_TRUE(made);
    EXPECT_EQ(typeid(*made), *row.type);
    EXPECT_TRUE(type->isInstance(made.get()));
    // A count of 1 means the Reference took over the reference that came with newInstance; a
    // second one would keep the object alive for good.
    EXPECT_EQ(made->getRefCount(), 1);
    EXPECT_EQ(ClassRegistry::forType(*row.type), type);
  }
}

}  // namespace
}  // namespace vq::text::charset
