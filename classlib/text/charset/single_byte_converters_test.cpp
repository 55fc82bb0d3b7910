// The single-byte converters: ASCII, ISO8859_1, CP437 and CP1252 round trips (the
// code-page tables checked byte for byte and character for character against glibc
// iconv), unmappable characters and bytes, surrogates, output room, the one-unit
// substitution rule and bad arguments.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/text/charset/btc_ascii.h"
#include "classlib/text/charset/btc_cp1252.h"
#include "classlib/text/charset/btc_cp437.h"
#include "classlib/text/charset/btc_iso8859_1.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/ctb_ascii.h"
#include "classlib/text/charset/ctb_cp1252.h"
#include "classlib/text/charset/ctb_cp437.h"
#include "classlib/text/charset/ctb_iso8859_1.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;
using testing::convertOnce;
using testing::decodeWhole;
using testing::encodeWhole;

// Literal values, so a changed result code fails here, which a comparison with the library's own
// constants would not show.
constexpr HRESULT kInvalid = static_cast<HRESULT>(0x8BB34101);
constexpr HRESULT kUnmappable = static_cast<HRESULT>(0x8BB34102);

// One row of the parameter table. The converters are held as factory functions, not objects, so
// that each test starts with new ones and settings made by one test cannot reach another.
struct Encoding {
  const char* name;
  CharToByteConverter* (*encoder)();
  ByteToCharConverter* (*decoder)();
  char16_t unmappableChar;   // a character it cannot encode
  int unmappableByte;        // a byte it cannot decode, or -1 (UndecodableByteTest)
};

// Gives each converter class a plain function with the base class as its result, whose address
// fits the pointers in Encoding and CodePage.
template <class T>
CharToByteConverter* makeEncoder() {
  return new T();
}
template <class T>
ByteToCharConverter* makeDecoder() {
  return new T();
}

// The order matters: UndecodableByteTest takes entries 0 and 3 by index, the two whose
// unmappableByte is not -1. The unmappable characters are chosen per page; U+00E9, for instance,
// is outside ASCII but present in the other three encodings, and U+20AC is missing from CP437 but
// present in CP1252.
const Encoding kEncodings[] = {
    {"ASCII", &makeEncoder<CTBASCII>, &makeDecoder<BTCASCII>, u'\u00E9', 0xE9},
    {"ISO8859_1", &makeEncoder<CTBISO8859_1>, &makeDecoder<BTCISO8859_1>, u'\u0100', -1},
    {"CP437", &makeEncoder<CTBCP437>, &makeDecoder<BTCCP437>, u'\u20AC', -1},
    {"CP1252", &makeEncoder<CTBCP1252>, &makeDecoder<BTCCP1252>, u'\u0100', 0x81},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Encoding& encoding, std::ostream* os) { *os << encoding.name; }

// GoogleTest constructs the fixture anew for each test, so substitution settings and a pending
// surrogate last for one test only.
class SingleByteTest : public ::testing::TestWithParam<Encoding> {
 protected:
  Reference<CharToByteConverter> encoder_{GetParam().encoder()};
  Reference<ByteToCharConverter> decoder_{GetParam().decoder()};
};

// The encoding name becomes the suffix of the test name. GoogleTest accepts only letters, digits
// and underscores there, which the names in the table keep to.
INSTANTIATE_TEST_SUITE_P(All, SingleByteTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte the decoder maps, and the text of those characters, round trip; a text
// of all of them also survives an output of one byte or character per call.
TEST_P(SingleByteTest, EveryMappedByteRoundTrips) {
  Bytes all;
  for (int32_t b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  const std::u16string decoded = decodeWhole(*decoder_, all);
  // Undecodable bytes also yield one character, the substitution U+FFFD, so index b in the result
  // still belongs to byte b.
  ASSERT_EQ(decoded.size(), 256u);
  Bytes bytes;
  std::u16string text;
  for (int32_t b = 0; b < 256; ++b) {
    // Leaves out the bytes without a character, since U+FFFD would not encode back to them. ASCII
    // loses 128 bytes this way and CP1252 five.
    if (decoded[b] == u'\uFFFD') continue;
    bytes.push_back(static_cast<uint8_t>(b));
    text.push_back(decoded[b]);
  }
  EXPECT_EQ(encodeWhole(*encoder_, text), bytes);
  // A room of one byte makes the encoder stop and resume after each character.
  EXPECT_EQ(encodeWhole(*encoder_, text, 1), bytes);
  EXPECT_EQ(decodeWhole(*decoder_, bytes, 1), text);
  EXPECT_EQ(encoder_->getMaxBytesPerChar(), 1);
  EXPECT_EQ(encoder_->getMaxCharsPerByte(), 1);
  EXPECT_EQ(decoder_->getMaxBytesPerChar(), 1);
  EXPECT_EQ(decoder_->getMaxCharsPerByte(), 1);
  EXPECT_EQ(std::u16string(encoder_->getCharacterEncoding()),
            std::u16string(decoder_->getCharacterEncoding()));
}

TEST(SingleByteRepertoireTest, AsciiAndLatin1MapExactlyTheirRange) {
  Reference<CharToByteConverter> ascii(new CTBASCII());
  Reference<CharToByteConverter> latin1(new CTBISO8859_1());
  Reference<ByteToCharConverter> asciiDecoder(new BTCASCII());
  Reference<ByteToCharConverter> latin1Decoder(new BTCISO8859_1());
  std::u16string all;
  Bytes allBytes;
  for (int32_t c = 0; c < 256; ++c) {
    all.push_back(static_cast<char16_t>(c));
    allBytes.push_back(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(encodeWhole(*latin1, all), allBytes);
  EXPECT_EQ(decodeWhole(*latin1Decoder, allBytes), all);
  // Substitution keeps one output per input, so the results can be indexed by the code c: up to
  // 0x7F it comes back unchanged, and from 0x80 on the encoder gives a question mark and the
  // decoder U+FFFD.
  Bytes asciiBytes = encodeWhole(*ascii, all);
  std::u16string asciiText = decodeWhole(*asciiDecoder, allBytes);
  for (int32_t c = 0; c < 256; ++c) {
    EXPECT_EQ(asciiBytes[c], c < 0x80 ? c : '?') << c;
    EXPECT_EQ(asciiText[c], c < 0x80 ? c : 0xFFFD) << c;
  }
  // U+0100 is the first character beyond the Latin-1 range.
  EXPECT_EQ(encodeWhole(*latin1, u"\u0100\u00E9"), (Bytes{'?', 0xE9}));
  EXPECT_EQ(std::u16string(ascii->getCharacterEncoding()), u"ASCII");
  EXPECT_EQ(std::u16string(latin1->getCharacterEncoding()), u"ISO8859_1");
}

// The points where the code pages differ from Latin-1.
TEST(SingleByteRepertoireTest, CodePagesDifferFromLatin1WhereTheyShould) {
  Reference<CharToByteConverter> cp1252(new CTBCP1252());
  Reference<ByteToCharConverter> cp1252Decoder(new BTCCP1252());
  Reference<CharToByteConverter> cp437(new CTBCP437());
  Reference<ByteToCharConverter> cp437Decoder(new BTCCP437());
  EXPECT_EQ(decodeWhole(*cp1252Decoder, Bytes{0x80, 0x9F, 0x8A, 0xE9, 0x81}), u"\u20AC\u0178\u0160\u00E9\uFFFD");
  // U+0080 and U+0081 have no byte in CP1252: 0x80 belongs to U+20AC there and 0x81 to no
  // character. An encoder that let low values through unchanged would fail on these two.
  EXPECT_EQ(encodeWhole(*cp1252, u"\u20AC\u0178\u00E9\u0080\u0081"), (Bytes{0x80, 0x9F, 0xE9, '?', '?'}));
  // 0x01 and 0x7F must decode to the control characters, not to the graphic symbols that CP437
  // fonts show for them.
  EXPECT_EQ(decodeWhole(*cp437Decoder, Bytes{0x01, 0x7F, 0x80, 0x82, 0xE1, 0xFF, 0xB0}),
            u"\u0001\u007F\u00C7\u00E9\u00DF\u00A0\u2591");
  // 0x8A stands for U+00E8 here but for U+0160 in CP1252, and U+00C0 has no place in CP437 at all.
  EXPECT_EQ(encodeWhole(*cp437, u"\u00E9\u00DF\u03A3\u2591\u00E8\u00C0"), (Bytes{0x82, 0xE1, 0xE4, 0xB0, 0x8A, '?'}));
  EXPECT_EQ(std::u16string(cp437->getCharacterEncoding()), u"CP437");
  EXPECT_EQ(std::u16string(cp1252Decoder->getCharacterEncoding()), u"CP1252");
}

// glibc's converter for `name` as the reference: the UTF-16LE of one byte, or the byte
// of one character; nothing when it refuses.
std::optional<std::u16string> referenceDecode(const char* name, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  // A missing converter gives the same empty result as a refused byte; the caller has to tell them
  // apart.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in = static_cast<char>(byte);
  char out[8];
  char* inp = &in;
  char* outp = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof(out);
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  // Closed before the result is looked at, so the refusal path releases the descriptor too.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  std::u16string text;
  // iconv leaves outp just past the last byte written. The units are put together low byte first,
  // so CP1252 byte 0x80 arrives as AC 20 and gives U+20AC. The casts to uint8_t stop a negative
  // char from spreading its sign into the high byte.
  for (char* p = out; p + 1 < outp; p += 2)
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8));
  return text;
}

// Keeps one iconv descriptor open for the object's lifetime, as the test asks for more than 63,000
// units and opening one for each would be slow. encode may be called only while ready answers
// true.
class ReferenceEncoder {
 public:
  explicit ReferenceEncoder(const char* name) : cd_(iconv_open(name, "UTF-16LE")) {}
  ~ReferenceEncoder() {
    // iconv_close must not be given the value that marks a failed iconv_open.
    if (ready()) iconv_close(cd_);
  }
  bool ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<uint8_t> encode(char16_t c) {
    // Clears what a refused unit may have left in the descriptor, so the answers do not depend on
    // the order of the calls.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // The two bytes are laid out low byte first by hand, as UTF-16LE asks, whatever the order of
    // the host: U+20AC becomes AC 20.
    char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof(out);
    // A result of other than exactly one byte counts as a refusal, because a single-byte page has
    // nothing to compare it with.
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outp - out != 1) return std::nullopt;
    return static_cast<uint8_t>(out[0]);
  }

 private:
  iconv_t cd_;
};

// Like Encoding but without the unmappable samples, since these tests go through the whole range
// and take the expected answers from iconv.
struct CodePage {
  const char* name;
  CharToByteConverter* (*encoder)();
  ByteToCharConverter* (*decoder)();
};

void PrintTo(const CodePage& page, std::ostream* os) { *os << page.name; }

// Carries the parameter only; the tests create the converters they need.
class CodePageTableTest : public ::testing::TestWithParam<CodePage> {};

INSTANTIATE_TEST_SUITE_P(All, CodePageTableTest,
                         ::testing::Values(CodePage{"CP437", &makeEncoder<CTBCP437>, &makeDecoder<BTCCP437>},
                                           CodePage{"CP1252", &makeEncoder<CTBCP1252>, &makeDecoder<BTCCP1252>}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CodePageTableTest, DecoderMatchesTheReferenceForEveryByte) {
  Reference<ByteToCharConverter> decoder(GetParam().decoder());
  for (int32_t b = 0; b < 256; ++b) {
    std::optional<std::u16string> expected = referenceDecode(GetParam().name, static_cast<uint8_t>(b));
    // An empty result can mean a byte without a character or no converter at all. Decoding A as a
    // probe separates the two, as both pages map it.
    ASSERT_TRUE(expected || referenceDecode(GetParam().name, 'A')) << "no reference converter";
    // Where iconv refuses the byte, the library must give its substitution character.
    EXPECT_EQ(decodeWhole(*decoder, Bytes{static_cast<uint8_t>(b)}), expected.value_or(u"\uFFFD")) << "byte " << b;
  }
}

// The encoder is the exact inverse: every non-surrogate unit encodes to the byte the
// reference gives, or is unmappable exactly where the reference refuses.
TEST_P(CodePageTableTest, EncoderMatchesTheReferenceForEveryUnit) {
  Reference<CharToByteConverter> encoder(GetParam().encoder());
  // With substitution on, an unmappable unit would come out as a question mark and look like a
  // mapped one; switched off, it throws and can be told apart.
  encoder->setSubstitutionMode(false);
  ReferenceEncoder reference(GetParam().name);
  ASSERT_TRUE(reference.ready());
  int32_t mapped = 0;
  // The counter is wider than a unit because a char16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (int32_t c = 0; c < 0x10000; ++c) {
    // A surrogate on its own is half a character: the encoder keeps it pending or reports a broken
    // pair, neither of which is an unmappable character.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(c);
    std::optional<uint8_t> expected = reference.encode(unit);
    uint8_t byte = 0;
    int32_t in = 0;
    int32_t out = 0;
    bool unmappable = false;
    try {
      encoder->convert(&unit, in, 1, &byte, out, 1);
    } catch (const UnmappableCharacterException&) {
      unmappable = true;
    }
    // Checks both directions at once: the encoder may neither refuse a unit that the reference
    // maps nor accept one that it refuses.
    ASSERT_EQ(unmappable, !expected) << "U+" << std::hex << c;
    if (expected) {
      EXPECT_EQ(byte, *expected) << "U+" << std::hex << c;
      ++mapped;
    }
  }
  // Guards against a reference that refuses too much, with which the loop could pass on few
  // characters. CP437 maps all 256 bytes, CP1252 all but five. The conversion to std::string makes
  // this a comparison of text, not of pointers.
  EXPECT_EQ(mapped, GetParam().name == std::string("CP437") ? 256 : 251);
}

TEST_P(SingleByteTest, UnmappableCharacterTakesTheSubstitutionOrThrows) {
  const std::u16string text = {u'a', GetParam().unmappableChar, u'b'};
  EXPECT_EQ(encodeWhole(*encoder_, text), (Bytes{'a', '?', 'b'}));
  const uint8_t hash = '#';
  // Replaces the default question mark for later calls.
  encoder_->setSubstitutionBytes(&hash, 1);
  EXPECT_EQ(encodeWhole(*encoder_, text), (Bytes{'a', '#', 'b'}));
  encoder_->setSubstitutionMode(false);
  EXPECT_FALSE(encoder_->isSubstitutionMode());
  auto thrown = convertOnce(*encoder_, std::vector<char16_t>(text.begin(), text.end()));
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, kUnmappable);
  EXPECT_EQ(thrown.description, u"");
  // Both indexes stay at the refused character: the a before it is already converted and written,
  // and the b after it is untouched.
  EXPECT_EQ(thrown.inputIndex, 1);
  EXPECT_EQ(thrown.outputIndex, 1);
}

// The encodings with bytes that have no character.
class UndecodableByteTest : public SingleByteTest {};

// ASCII and CP1252; the other two entries map all 256 bytes and hold -1, which the cast in the
// test would turn into 0xFF.
INSTANTIATE_TEST_SUITE_P(WithUndecodableBytes, UndecodableByteTest, ::testing::Values(kEncodings[0], kEncodings[3]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(UndecodableByteTest, UndecodableByteTakesTheSubstitutionOrThrows) {
  const Bytes bytes = {'a', static_cast<uint8_t>(GetParam().unmappableByte), 'b'};
  EXPECT_EQ(decodeWhole(*decoder_, bytes), u"a\uFFFDb");
  const char16_t star = u'*';
  // The replacement holds for the decoder from here on, in place of the default U+FFFD.
  decoder_->setSubstitutionChars(&star, 1);
  EXPECT_EQ(decodeWhole(*decoder_, bytes), u"a*b");
  decoder_->setSubstitutionMode(false);
  auto thrown = convertOnce(*decoder_, bytes);
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, kUnmappable);
  // The undecodable byte is not consumed, so the input index names it.
  EXPECT_EQ(thrown.inputIndex, 1);
  EXPECT_EQ(thrown.outputIndex, 1);
}

// A substitution of another length than one would drop characters silently: refused,
// and the substitution in force stays.
TEST_P(SingleByteTest, SubstitutionOfOtherLengthIsRefused) {
  const uint8_t two[2] = {'<', '>'};
  EXPECT_THROW(encoder_->setSubstitutionBytes(two, 2), RangeErrorException);
  EXPECT_THROW(encoder_->setSubstitutionBytes(two, 0), RangeErrorException);
  // A length of one is accepted, so here the null pointer is what is refused, with a different
  // exception from the wrong lengths.
  EXPECT_THROW(encoder_->setSubstitutionBytes(nullptr, 1), ResultException);
  const char16_t chars[2] = {u'<', u'>'};
  EXPECT_THROW(decoder_->setSubstitutionChars(chars, 2), RangeErrorException);
  EXPECT_THROW(decoder_->setSubstitutionChars(chars, 0), RangeErrorException);
  uint8_t byte = 0;
  // A null buffer asks for the length needed, while a buffer is filled as far as its room goes:
  // none for room 0, one byte for room 4. A negative room is refused.
  EXPECT_EQ(encoder_->getSubstitutionBytes(nullptr, 0), 1);
  EXPECT_EQ(encoder_->getSubstitutionBytes(&byte, 0), 0);
  EXPECT_EQ(encoder_->getSubstitutionBytes(&byte, 4), 1);
  EXPECT_EQ(byte, '?');
  EXPECT_THROW(encoder_->getSubstitutionBytes(&byte, -1), RangeErrorException);
  char16_t c = 0;
  EXPECT_EQ(decoder_->getSubstitutionChars(&c, 3), 1);
  EXPECT_EQ(c, u'\uFFFD');
  // The question mark still comes out after all the refused calls above.
  const std::u16string text = {GetParam().unmappableChar};
  EXPECT_EQ(encodeWhole(*encoder_, text), Bytes{'?'});
}

// A pair is one character: one substitution, also when it is split across calls; a
// pair cut at the end is reported by flush.
TEST_P(SingleByteTest, SurrogatePairIsOneUnmappableCharacter) {
  EXPECT_EQ(encodeWhole(*encoder_, u"a\U0001F600b"), (Bytes{'a', '?', 'b'}));
  // The units are a, D83D, DE00 and b, so a cut at 2 falls between the two halves of the pair.
  EXPECT_EQ(testing::encodeInTwoCalls(*encoder_, u"a\U0001F600b", 2), (Bytes{'a', '?', 'b'}));

  const char16_t high[] = {u'x', 0xD83D};
  uint8_t out[4] = {};
  int32_t in = 0;
  int32_t o = 0;
  // The high surrogate is consumed but writes nothing: the input index reaches 2 while the x is
  // the one byte produced.
  EXPECT_EQ(encoder_->convert(high, in, 2, out, o, 4), 1);
  EXPECT_EQ(in, 2);
  try {
    // No more input will come, so the half pair is reported here as an error and is not dropped in
    // silence.
    encoder_->flush(out, o, 4);
    ADD_FAILURE() << "flush with a pending surrogate";
  } catch (const InvalidCharacterException& e) {
    EXPECT_EQ(std::u16string(e.getDescription().getData()), u"leading surrogate without trailing");
  }
  // Discards the pending half, after which flush has nothing to complain about.
  encoder_->reset();
  EXPECT_EQ(encoder_->flush(out, o, 4), 0);
}

// In contrast to the UTF-8 encoder, which writes a lone low surrogate as three bytes, these
// encoders refuse both kinds of broken pair.
TEST_P(SingleByteTest, BrokenPairsThrowWithTheIndexAtTheOffendingUnit) {
  struct Case {
    std::u16string text;
    std::u16string message;
    int32_t inputIndex;
    int32_t outputIndex;
  };
  // A lone low surrogate is itself the offending unit, at index 2 after a and b. A high surrogate
  // is consumed first, so the error points at the unit after it: also index 2, but with only the a
  // written.
  const Case cases[] = {
      {u"ab\xDE00", u"trailing surrogate without leading", 2, 2},
      {u"a\xD83Dz", u"leading surrogate without trailing", 2, 1},
      {u"a\xD83D\xD83D", u"leading surrogate without trailing", 2, 1},
  };
  for (const Case& c : cases) {
    // A case that breaks off after a high surrogate can leave it pending, which would spoil the
    // start of the next one.
    encoder_->reset();
    auto thrown = convertOnce(*encoder_, std::vector<char16_t>(c.text.begin(), c.text.end()));
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.result, kInvalid);
    EXPECT_EQ(thrown.description, c.message);
    EXPECT_EQ(thrown.inputIndex, c.inputIndex);
    EXPECT_EQ(thrown.outputIndex, c.outputIndex);
  }
  // The broken pair is not carried into the next text.
  EXPECT_EQ(encodeWhole(*encoder_, u"z"), Bytes{'z'});
}

TEST_P(SingleByteTest, FullOutputStopsWithoutConsuming) {
  // The four units make three characters: a mapped one, an unmappable one and a pair, so the
  // output is three bytes long. The last argument of convert is an end index, not a count of free
  // bytes, and it is raised from 0 to 3 below while both indexes carry on from call to call.
  const char16_t text[] = {u'a', GetParam().unmappableChar, 0xD83D, 0xDE00};
  uint8_t out[4] = {};
  int32_t in = 0;
  int32_t o = 0;
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 0), 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(o, 0);
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 1), 1);
  EXPECT_EQ(in, 1);
  // The substitution needs its byte of room too.
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 1), 0);
  EXPECT_EQ(in, 1);
  // A full output takes nothing more, not even the high surrogate of a pair.
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 2), 1);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 2), 0);
  EXPECT_EQ(in, 2);
  // One more byte of room lets both halves of the pair through for a single substitution, so the
  // input moves by 2 and the output by 1.
  EXPECT_EQ(encoder_->convert(text, in, 4, out, o, 3), 1);
  EXPECT_EQ(in, 4);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{'a', '?', '?'}));

  const uint8_t bytes[] = {'x', 'y'};
  char16_t chars[2] = {};
  in = 0;
  // The decoder starts on arrays of its own, so both indexes go back to 0.
  o = 0;
  EXPECT_EQ(decoder_->convert(bytes, in, 2, chars, o, 0), 0);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(decoder_->convert(bytes, in, 2, chars, o, 1), 1);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(decoder_->convert(bytes, in, 2, chars, o, 2), 1);
  EXPECT_EQ(std::u16string(chars, 2), u"xy");
  // The decoder holds nothing back between calls, so flush has nothing to write.
  EXPECT_EQ(decoder_->flush(chars, o, 2), 0);
}

TEST_P(SingleByteTest, BadArgumentsAreRefused) {
  char16_t chars[4] = {u'a', u'b'};
  uint8_t bytes[4] = {'a', 'b'};
  int32_t in = 0;
  int32_t out = 0;
  // A null array is refused here because its range is not empty: two units to read or four places
  // to write.
  EXPECT_THROW(encoder_->convert(nullptr, in, 2, bytes, out, 4), ResultException);
  EXPECT_THROW(encoder_->convert(chars, in, 2, nullptr, out, 4), ResultException);
  EXPECT_THROW(decoder_->convert(nullptr, in, 2, chars, out, 4), ResultException);
  EXPECT_THROW(decoder_->convert(bytes, in, 2, nullptr, out, 4), ResultException);
  in = -1;
  // Start indexes below zero are refused, and so is one past the end, such as 3 with an end of 2
  // below.
  EXPECT_THROW(encoder_->convert(chars, in, 2, bytes, out, 4), RangeErrorException);
  EXPECT_THROW(decoder_->convert(bytes, in, 2, chars, out, 4), RangeErrorException);
  in = 3;
  EXPECT_THROW(encoder_->convert(chars, in, 2, bytes, out, 4), RangeErrorException);
  in = 0;
  out = 5;
  EXPECT_THROW(decoder_->convert(bytes, in, 2, chars, out, 4), RangeErrorException);
  // flush checks its output range as well, although it would write nothing.
  EXPECT_THROW(encoder_->flush(bytes, out, 4), RangeErrorException);
  out = -2;
  EXPECT_THROW(decoder_->flush(chars, out, 4), RangeErrorException);
  // The exception type was checked above; this repeats the call to look at the result code it
  // carries.
  try {
    out = 0;
    encoder_->convert(nullptr, in, 2, bytes, out, 4);
  } catch (const ResultException& e) {
    EXPECT_EQ(e.getResult(), E_POINTER);
  }
  // Empty ranges need no arrays.
  in = 0;
  out = 0;
  // With start and end both 0 nothing would be read or written, so null arrays pass.
  EXPECT_EQ(encoder_->convert(nullptr, in, 0, nullptr, out, 0), 0);
  EXPECT_EQ(decoder_->convert(nullptr, in, 0, nullptr, out, 0), 0);
  EXPECT_EQ(encoder_->flush(nullptr, out, 0), 0);
}

TEST(Latin1DecoderTest, CopiesWhatFits) {
  Reference<ByteToCharConverter> decoder(new BTCISO8859_1());
  const uint8_t bytes[] = {0xE9, 0x00, 0xFF, 'z', 0x80};
  char16_t chars[8] = {};
  // Starts away from 0 on both sides. Four bytes are left but only three places, 2 to 4, so the
  // first call copies 00, FF and z and ends at input 4 and output 5.
  int32_t in = 1;
  int32_t out = 2;
  EXPECT_EQ(decoder->convert(bytes, in, 5, chars, out, 5), 3);
  EXPECT_EQ(in, 4);
  EXPECT_EQ(out, 5);
  // The length is given because the text begins with U+0000, which would end a zero-terminated one
  // at once.
  EXPECT_EQ(std::u16string(chars + 2, 3), (std::u16string{0x0000, 0x00FF, u'z'}));
  // Now the input is the limit: three places are free, but one byte remains.
  EXPECT_EQ(decoder->convert(bytes, in, 5, chars, out, 8), 1);
  // Latin-1 keeps 0x80 as U+0080, where CP1252 would give U+20AC.
  EXPECT_EQ(chars[5], 0x80);
}

}  // namespace
}  // namespace vq::text::charset
