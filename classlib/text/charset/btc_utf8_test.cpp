// The strict UTF-8 decoder: malformed input through substitution and through the
// exceptions, cut-short sequences, and the room a substitution needs.
#include "classlib/text/charset/btc_utf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "classlib/reference.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf_test_driver.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;

// The malformed rows rely on this being the decoder's default substitution, since their tests
// never set one.
constexpr char16_t kSub = u'\uFFFD';
// Must match the text thrown by BTCUTF8::convert exactly, as the test compares the whole
// description.
const std::u16string kSurrogateText = u"Invalid UTF-8 sequence (decoded chars in surrogate range)";

// One row feeds three tests: whole input, input split in two, and substitution mode off.
struct Malformed {
  const char* label;
  Bytes bytes;
  std::u16string substituted;  // with substitution mode on
  HRESULT error;               // with it off
  // Equals the number of well-formed bytes before the first invalid part, because convert stops at
  // that part's first byte.
  int32_t errorInput;          // input index at the throw
  // Counts UTF-16 units, so it can differ from the input index: after one four-byte form the input
  // is at 4 and the output at 2.
  int32_t errorOutput;         // output index at the throw
};

// The number of kSub units follows from the maximal invalid parts. E0 80 80 gives three: E0
// requires a second byte of A0..BF, so it fails alone, and each 80 is then a stray continuation.
// E2 82 'A' gives one, because E2 82 is a valid start that only the 'A' breaks.
const Malformed kMalformed[] = {
    {"overlong nul", {0xC0, 0x80}, {kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"overlong C1", {'a', 0xC1, 0xBF}, {u'a', kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 1, 1},
    {"overlong three", {0xE0, 0x80, 0x80}, {kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"overlong three high", {0xE0, 0x9F, 0xBF}, {kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, {kSub, kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"surrogate", {'x', 0xED, 0xA0, 0x80}, {u'x', kSub, kSub, kSub}, VQ_E_INVALID_CHARACTER, 1, 1},
    {"low surrogate", {0xED, 0xBF, 0xBF}, {kSub, kSub, kSub}, VQ_E_INVALID_CHARACTER, 0, 0},
    {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {kSub, kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"lead F5", {0xF5, 0x80, 0x80, 0x80}, {kSub, kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, std::u16string(5, kSub), VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"six bytes", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, std::u16string(6, kSub), VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"FE FF", {0xFE, 0xFF}, {kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"lone continuation", {'a', 0x80, 'b'}, {u'a', kSub, u'b'}, VQ_E_UNMAPPABLE_CHARACTER, 1, 1},
    {"continuations", {0x80, 0xBF, 0x9F}, {kSub, kSub, kSub}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    // A truncated sequence followed by more text is one maximal invalid part.
    {"truncated two of three", {0xE2, 0x82, 'A'}, {kSub, u'A'}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"truncated three of four", {0xF0, 0x9F, 0x98, 'A'}, {kSub, u'A'}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"truncated lead", {0xC3, 'A', 0xC3, 0xA9}, {kSub, u'A', u'\u00E9'}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    // Latin-1 read as UTF-8 must not swallow the ASCII after it.
    {"latin1", {'c', 'a', 'f', 0xE9, 'a', 'b'}, {u'c', u'a', u'f', kSub, u'a', u'b'}, VQ_E_UNMAPPABLE_CHARACTER, 3, 3},
    {"bad continuation", {0xC3, 0xC3, 0xA9}, {kSub, u'\u00E9'}, VQ_E_UNMAPPABLE_CHARACTER, 0, 0},
    {"after astral", {0xF0, 0x9F, 0x98, 0x80, 0xFF}, {u'\xD83D', u'\xDE00', kSub}, VQ_E_UNMAPPABLE_CHARACTER, 4, 2},
};

class MalformedUtf8 : public ::testing::TestWithParam<Malformed> {
 protected:
  // The framework builds a new fixture for each test, so a substitution mode changed in one test
  // does not reach another.
  Reference<BTCUTF8> decoder{new BTCUTF8()};
};

TEST_P(MalformedUtf8, GivesOneSubstitutionPerMaximalInvalidPart) {
  EXPECT_EQ(testing::decodeWhole(*decoder, GetParam().bytes), GetParam().substituted);
}

TEST_P(MalformedUtf8, SplitAtAnyPositionGivesTheSameSubstitutions) {
  const Bytes& bytes = GetParam().bytes;
  // Both ends are included, so one of the two calls may get no new bytes. Splitting F0 9F 98 'A'
  // after two bytes must still give one substitution, although the first call sees only a valid,
  // cut-short start.
  for (int32_t split = 0; split <= static_cast<int32_t>(bytes.size()); ++split)
    EXPECT_EQ(testing::decodeInTwoCalls(*decoder, bytes, split), GetParam().substituted) << "split " << split;
}

TEST_P(MalformedUtf8, ThrowsAtTheInvalidPartWithoutSubstitution) {
  // Substitution is on by default, as the two tests above rely on, so it has to be turned off
  // before converting.
  decoder->setSubstitutionMode(false);
  const testing::Thrown thrown = testing::convertOnce(*decoder, GetParam().bytes);
  // Fatal on failure, since the error fields below mean nothing if nothing was thrown.
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.result, GetParam().error);
  // Only the surrogate error carries a text fixed by this test.
  if (GetParam().error == VQ_E_INVALID_CHARACTER) {
    EXPECT_EQ(thrown.description, kSurrogateText);
  }
  EXPECT_EQ(thrown.inputIndex, GetParam().errorInput);
  EXPECT_EQ(thrown.outputIndex, GetParam().errorOutput);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedUtf8, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "above
                           // U+10FFFF" becomes "above_U_10FFFF". Labels must stay distinct after
                           // this replacement.
                           for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

struct WellFormed {
  Bytes bytes;
  std::u16string text;
};

// The edges of each length and of the narrowed second-byte ranges.
const WellFormed kWellFormed[] = {
    {{0x00}, std::u16string(1, u'\0')},
    {{0x7F}, u"\u007F"},
    {{0xC2, 0x80}, u"\u0080"},
    {{0xDF, 0xBF}, u"\u07FF"},
    {{0xE0, 0xA0, 0x80}, u"\u0800"},
    {{0xED, 0x9F, 0xBF}, u"\uD7FF"},
    {{0xEE, 0x80, 0x80}, u"\uE000"},
    {{0xEF, 0xBF, 0xBD}, u"\uFFFD"},
    {{0xEF, 0xBF, 0xBF}, u"\uFFFF"},
    {{0xF0, 0x90, 0x80, 0x80}, u"\U00010000"},
    {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
    {{0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF"},
};

TEST(WellFormedUtf8, DecodesTheEdgesOfEveryForm) {
  Reference<BTCUTF8> decoder(new BTCUTF8());
  // With substitution off, a form wrongly rejected throws. Otherwise the row EF BF BD, which
  // itself encodes U+FFFD, could pass by being substituted.
  decoder->setSubstitutionMode(false);
  for (const WellFormed& row : kWellFormed) EXPECT_EQ(testing::decodeWhole(*decoder, row.bytes), row.text);
}

TEST(Utf8CutShort, StaysUnconsumedAndFlushOwesNothing) {
  Reference<BTCUTF8> decoder(new BTCUTF8());
  decoder->setSubstitutionMode(false);
  // Each tail is a proper start of a well-formed sequence, cut at different depths. None may
  // throw, even with substitution off.
  for (const Bytes& tail : {Bytes{0xC3}, Bytes{0xE2, 0x82}, Bytes{0xF0}, Bytes{0xF0, 0x9F, 0x98}, Bytes{0xF4, 0x8F}}) {
    Bytes bytes = {'a', 'b'};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    char16_t out[16];
    int32_t in = 0;
    int32_t produced = 0;
    EXPECT_EQ(decoder->convert(bytes.data(), in, static_cast<int32_t>(bytes.size()), out, produced, 16), 2);
    EXPECT_EQ(in, 2) << "the tail waits for more input";
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(decoder->flush(out, produced, 16), 0);
    EXPECT_EQ(produced, 2);
  }
}

TEST(Utf8CutShort, AnInvalidStartIsNotKeptWaiting) {
  // E0 80 can never become well-formed, so nothing waits for more input.
  Reference<BTCUTF8> decoder(new BTCUTF8());
  // E0 is invalid by itself once 80 follows, and that 80 is a second invalid part, hence two
  // substitutions.
  const Bytes bytes = {0xE0, 0x80};
  EXPECT_EQ(testing::decodeWhole(*decoder, bytes), (std::u16string{kSub, kSub}));
}

TEST(Utf8Substitution, IsWrittenWhenTheRoomEqualsItsLength) {
  Reference<BTCUTF8> decoder(new BTCUTF8());
  const char16_t two[] = {u'<', u'>'};
  decoder->setSubstitutionChars(two, 2);
  const uint8_t bytes[] = {0xFF, 'a'};
  char16_t out[2];
  int32_t in = 0;
  // Starting at index 1 of 2 leaves one unit of room, too little for the two-unit substitution, so
  // neither index may move.
  int32_t produced = 1;
  EXPECT_EQ(decoder->convert(bytes, in, 2, out, produced, 2), 0) << "one unit of room for two";
  EXPECT_EQ(in, 0);
  produced = 0;
  // The substitution now fills the output exactly. Only FF is consumed, and 'a' waits for room.
  EXPECT_EQ(decoder->convert(bytes, in, 2, out, produced, 2), 2);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(std::u16string(out, 2), u"<>");
}

TEST(Utf8Substitution, OfNoCharactersDropsTheInvalidPart) {
  Reference<BTCUTF8> decoder(new BTCUTF8());
  // A zero count is accepted here, unlike in the single-byte decoders; C0 and 80 are then consumed
  // without writing anything.
  decoder->setSubstitutionChars(nullptr, 0);
  EXPECT_EQ(testing::decodeWhole(*decoder, Bytes{'a', 0xC0, 0x80, 'b'}), u"ab");
}

TEST(Utf8Decoder, NeedsTwoUnitsOfRoomForAPair) {
  Reference<BTCUTF8> decoder(new BTCUTF8());
  const uint8_t bytes[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
  char16_t out[4];
  int32_t in = 0;
  int32_t produced = 0;
  // After 'a' one unit is left, so the pair is held back and the input stays at its lead byte.
  EXPECT_EQ(decoder->convert(bytes, in, 5, out, produced, 2), 1);
  EXPECT_EQ(in, 1);
  // Resumes from the indices left by the first call. The result counts only this call's two units,
  // not the three now in the buffer.
  EXPECT_EQ(decoder->convert(bytes, in, 5, out, produced, 4), 2);
  EXPECT_EQ(in, 5);
  EXPECT_EQ(std::u16string(out, 3), u"a\U0001F600");
}

TEST(Utf8Decoder, CopiesLongAsciiRunsExactly) {
  // Runs longer than the sixteen-byte blocks, with the non-ASCII byte at every offset.
  Reference<BTCUTF8> decoder(new BTCUTF8());
  // Offset 15 matters most: C3 is then the last byte of the first block and A9 opens the next, so
  // the block path must leave the lead for the following round.
  for (int32_t at = 0; at < 40; ++at) {
    Bytes bytes(40, 'x');
    for (int32_t i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
    // Widened from the bytes while they are still ASCII; afterwards one character is replaced in
    // each string, which takes two bytes in the input but one unit here.
    std::u16string expected(bytes.begin(), bytes.end());
    bytes[at] = 0xC3;
    bytes.insert(bytes.begin() + at + 1, 0xA9);
    expected[at] = u'\u00E9';
    EXPECT_EQ(testing::decodeWhole(*decoder, bytes), expected) << at;
    // Room for 17 units admits one sixteen-unit block and then forces the form-by-form path.
    EXPECT_EQ(testing::decodeWhole(*decoder, bytes, 17), expected) << at;
  }
}

}  // namespace
}  // namespace vq::text::charset

namespace vq::text::charset {
namespace {

// Long mixed input, well-formed and with invalid bytes sprinkled in, decodes the same
// through the block paths (ample room) and form by form (room below a block).
TEST(Utf8Decoder, BlockPathsAgreeWithTheFormByFormPath) {
  // Entries 0 to 5 are well-formed and 6 to 9 are not by themselves; the picks below depend on
  // this order.
  static constexpr uint8_t kPieces[][4] = {
      {'a'},  {' '},  {0xC3, 0xA9}, {0xDF, 0xBF}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80},
      {0x80}, {0xC0}, {0xE2, 0x82}, {0xFF}};
  // Rows of kPieces are padded with zeros to four bytes, so the real lengths are kept here in the
  // same order.
  static constexpr int32_t kLengths[] = {1, 1, 2, 2, 3, 4, 1, 1, 2, 1};
  // A fixed seed gives the same inputs on every run, so a failing round can be repeated.
  uint32_t random = 7;
  for (int32_t round = 0; round < 200; ++round) {
    Bytes bytes;
    const bool withInvalid = round % 2 == 1;
    while (bytes.size() < 200) {
      random = random * 1103515245u + 12345u;
      // Mostly ASCII and two-byte forms, as Latin text.
      uint32_t pick = (random >> 8) % 16;
      // Of sixteen values, six give 'a', one a space, four C3 A9, and one each DF BF, the
      // three-byte and the four-byte form. The last two choose among the four invalid pieces.
      pick = pick < 6    ? 0
             : pick < 7  ? 1
             : pick < 11 ? 2
             : pick < 12 ? 3
             : pick < 13 ? 4
             : pick < 14 ? 5
                         : 6 + (random >> 20) % 4;
      // Even rounds stay well-formed by turning the invalid picks into C3 A9.
      if (pick >= 6 && !withInvalid) pick = 2;
      bytes.insert(bytes.end(), kPieces[pick], kPieces[pick] + kLengths[pick]);
    }
    bytes.push_back('z');  // so that no cut-short sequence ends the input
    Reference<BTCUTF8> decoder(new BTCUTF8());
    // Room for 15 units keeps the sixteen-unit block loop from ever starting, so any difference
    // points to that loop.
    EXPECT_EQ(testing::decodeWhole(*decoder, bytes), testing::decodeWhole(*decoder, bytes, 15)) << round;
  }
}

}  // namespace
}  // namespace vq::text::charset
