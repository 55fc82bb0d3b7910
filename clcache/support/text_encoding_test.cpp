// The text-encoding layer: the names it picks from the environment, the terminated
// wrappers, ConvertText's cut at a full destination, the conversions with a status and
// FormatText.
#include "clcache/support/text_encoding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "classlib/vqcl_init.h"
#include "platform/win32/win_types.h"

namespace {

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so the tests
// share a single library start. A failed assertion in SetUp keeps the tests from running against a
// library that did not start.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VQCLLibInit(), S_OK); }
  void TearDown() override { VQCLLibUninit(); }
};
// The constant exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Sets KORDB_ENCODING for one test and starts the layer under it.
class TextEncodingTest : public ::testing::Test {
 protected:
  // The variable is set before TextEncodingInit because the layer picks its names from the
  // environment. The ASSERT leaves only this helper: the calling test records the failure but
  // carries on.
  void start(const char* encoding) {
    setenv("KORDB_ENCODING", encoding, 1);
    ASSERT_EQ(TextEncodingInit(nullptr), 0);
  }
  // Also runs when the test body stopped at a failed ASSERT. The variable goes first, so that the
  // reset and the new setup do not see this test's encoding and the next test starts without it.
  void TearDown() override {
    unsetenv("KORDB_ENCODING");
    TextEncodingReset();
    TextEncodingSetup();
  }
};

// The two pointers select the range constructor, which turns each char into the byte of the same
// bit pattern, so '\xE9' becomes 0xE9 even where char is signed. A count one above the text length
// takes in the terminator.
std::vector<uint8_t> bytes(const char* text, size_t count) { return {text, text + count}; }

TEST_F(TextEncodingTest, DefaultCodePageRoundTripsThroughUtf8) {
  start("CP1252");
  EXPECT_TRUE(TextEncodingInitialised());
  const char cafe[] = "caf\xE9";
  // The room is asked for in source characters, here the four of "café", and has to cover their
  // growth in UTF-8 and the terminator.
  char utf8[TextEncodingRoom(4)] = {};
  ASSERT_EQ(DefaultToUtf8(utf8, cafe), utf8);
  // 0xE9 becomes the two bytes C3 A9, so four characters give five bytes; the sixth byte compared
  // is the terminator.
  EXPECT_EQ(bytes(utf8, 6), (std::vector<uint8_t>{0x63, 0x61, 0x66, 0xC3, 0xA9, 0x00}));
  char back[TextEncodingRoom(5)] = {};
  Utf8ToDefault(back, utf8);
  EXPECT_STREQ(back, cafe);
  // TearDown resets again after this, so the test also runs the reset on a layer that is already
  // reset.
  EXPECT_EQ(TextEncodingReset(), 0);
  EXPECT_FALSE(TextEncodingInitialised());
}

// GetOEMCP answers 65001, so the OEM name is "CP65001", whatever the default is.
TEST_F(TextEncodingTest, OemIsUtf8HereAndCopiesUnchanged) {
  // The second pass starts the layer again without a reset in between, so TextEncodingInit has to
  // answer 0 for a repeated start too.
  for (const char* encoding : {"UTF-8", "CP1252"}) {
    start(encoding);
    const char text[] = "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC";  // "déjà €"
    // sizeof counts the terminator, so the room is for 11 characters: ten bytes of text
    // (1+2+1+2+1+3) and the final zero.
    char out[TextEncodingRoom(sizeof text)] = {};
    OemToUtf8(out, text);
    EXPECT_STREQ(out, text) << encoding;
    char again[TextEncodingRoom(sizeof text)] = {};
    Utf8ToOem(again, out);
    EXPECT_STREQ(again, text) << encoding;
  }
}

// Both names become "ISO-8859-1": a lone 0xE9 (no UTF-8) converts from either.
TEST_F(TextEncodingTest, AnEncodingWithoutConverterFallsBackToLatin1ForBoth) {
  // start expects 0 here as well: an unknown name is replaced, not reported.
  start("NOPE");
  char out[TextEncodingRoom(1)] = {};
  // ISO-8859-1 maps each byte to the code point of the same value, so 0xE9 is U+00E9, which UTF-8
  // writes as C3 A9.
  DefaultToUtf8(out, "\xE9");
  EXPECT_STREQ(out, "\xC3\xA9");
  char oem[TextEncodingRoom(1)] = {};
  OemToUtf8(oem, "\xE9");
  EXPECT_STREQ(oem, "\xC3\xA9");
  char back[TextEncodingRoom(2)] = {};
  Utf8ToOem(back, oem);
  EXPECT_STREQ(back, "\xE9");
}

TEST_F(TextEncodingTest, ConvertTextCutsAtTheCapacityWithoutTerminator) {
  start("CP1252");
  // The count of 4 passed below includes the final zero, which is converted like any other
  // character. The whole result is therefore five bytes: 61 C3 A9 62 00.
  const uint8_t source[] = {'a', 0xE9, 'b', 0};
  struct Case {
    int32_t capacity;
    std::vector<uint8_t> expected;
  };
  // The cut is made by bytes, not characters: capacity 2 leaves the lone lead byte C3 of the
  // two-byte é. Capacity 4 loses only the zero, and 12 gives the same five bytes as 5.
  const Case cases[] = {
      {0, {}},
      {1, {'a'}},
      {2, {'a', 0xC3}},
      {4, {'a', 0xC3, 0xA9, 'b'}},
      {5, {'a', 0xC3, 0xA9, 'b', 0}},
      {12, {'a', 0xC3, 0xA9, 'b', 0}},
  };
  for (const Case& c : cases) {
    // The 0xEE fill marks untouched bytes. Sixteen is more than the largest capacity, so reading
    // the byte just after the answer stays inside the vector.
    std::vector<uint8_t> out(16, 0xEE);
    int32_t written = ConvertText(source, 4, u"CP1252", out.data(), c.capacity, u"UTF-8");
    // An ASSERT, because the next lines use the answer as an offset and an index; a -1 would point
    // before the buffer.
    ASSERT_EQ(written, int32_t(c.expected.size())) << c.capacity;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.expected) << c.capacity;
    EXPECT_EQ(out[size_t(written)], 0xEE) << "nothing past the answer, capacity " << c.capacity;
  }
}

TEST_F(TextEncodingTest, ConvertTextFailures) {
  start("UTF-8");
  uint8_t out[16];
  const uint8_t text[] = {'a', 0};
  // An unknown name gives -1 whichever side it stands on.
  EXPECT_EQ(ConvertText(text, 2, u"NO-SUCH", out, 16, u"UTF-8"), -1);
  EXPECT_EQ(ConvertText(text, 2, u"UTF-8", out, 16, u"NO-SUCH"), -1);
  // 0x81 has no character in CP1252: nothing can be consumed.
  const uint8_t unmappable[] = {0x81, 0};
  EXPECT_EQ(ConvertText(unmappable, 2, u"CP1252", out, 16, u"UTF-8"), -1);
  EXPECT_EQ(ConvertText(nullptr, 2, u"UTF-8", out, 16, u"UTF-8"), -1);
}

TEST_F(TextEncodingTest, LongTextsCrossTheStagingArea) {
  start("CP1252");
  std::string source;
  // Every seventh character from i = 0 is é, the others are ASCII letters. The period of 7 against
  // 26 letters keeps the text from repeating over short stretches, so a lost or doubled piece
  // would show.
  for (int i = 0; i < 3000; ++i) source += (i % 7 == 0) ? '\xE9' : char('a' + i % 26);
  std::vector<char> out(TextEncodingRoom(uint32_t(source.size())));
  DefaultToUtf8(out.data(), source.c_str());
  // Twice the source length bounds the UTF-8 text, because the characters used here take one or
  // two bytes each.
  std::vector<char> back(TextEncodingRoom(uint32_t(source.size()) * 2));
  Utf8ToDefault(back.data(), out.data());
  EXPECT_EQ(std::string(back.data()), source);
  // The é stands at 0, 7, ..., 2996, which is 3000 / 7 + 1 = 429 times, and each adds one byte:
  // 3000 + 429 = 3429.
  EXPECT_EQ(std::string(out.data()).size(), source.size() + 3000 / 7 + 1);
}

// The default name is CP1252 here, which has no terminator to add when the text fills
// the destination.
TEST_F(TextEncodingTest, Utf8ToDefaultNTerminatesOnlyWhenThereIsRoom) {
  start("CP1252");
  std::vector<char> out(8, '#');
  // The last argument counts source bytes; 0 takes the text up to its terminator. Only three of
  // the six characters fit.
  EXPECT_EQ(Utf8ToDefaultN(out.data(), 3, "abcdef", 0), out.data());
  // The '#' in fourth place shows that neither a terminator nor another character was written
  // after the cut.
  EXPECT_EQ(std::string(out.data(), 4), "abc#");
  std::fill(out.begin(), out.end(), '#');
  // Six UTF-8 bytes become four CP1252 bytes, which leaves room in the eight for the terminator.
  Utf8ToDefaultN(out.data(), 8, "d\xC3\xA9j\xC3\xA0", 0);
  EXPECT_EQ(std::string(out.data(), 5), std::string("d\xE9j\xE0\0", 5));
  std::fill(out.begin(), out.end(), '#');
  // A count of 2 ends the source after "ab", though the string goes on.
  Utf8ToDefaultN(out.data(), 8, "abcdef", 2);
  EXPECT_EQ(std::string(out.data(), 3), std::string("ab\0", 3));
}

TEST_F(TextEncodingTest, ConvertTextExStatusesAndCounts) {
  start("CP1252");
  const uint8_t ten[] = "0123456789";
  uint8_t out[16] = {};
  // Both counts work in two directions: they go in as the bytes available and come back as the
  // bytes consumed and written. This is why they are set anew before calls that depend on them.
  int32_t sourceCount = 10;
  int32_t destinationCount = 4;
  // A full destination is a status of its own, not E_FAIL: four of the ten bytes are consumed and
  // written, and the counts say so.
  EXPECT_EQ(ConvertTextEx(ten, &sourceCount, u"CP1252", out, &destinationCount, u"CP1252", nullptr),
            int32_t(0x80004009));
  EXPECT_EQ(sourceCount, 4);
  EXPECT_EQ(destinationCount, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "0123");

  // An empty source succeeds, and the destination count falls from 16 to 0.
  sourceCount = 0;
  destinationCount = 16;
  EXPECT_EQ(ConvertTextEx(ten, &sourceCount, u"UTF-8", out, &destinationCount, u"CP1252", nullptr), 0);
  EXPECT_EQ(destinationCount, 0);

  sourceCount = 10;
  EXPECT_EQ(ConvertTextEx(ten, nullptr, u"UTF-8", out, &destinationCount, u"CP1252", nullptr), E_INVALIDARG);
  EXPECT_EQ(ConvertTextEx(ten, &sourceCount, u"UTF-8", out, nullptr, u"CP1252", nullptr), E_INVALIDARG);
  EXPECT_EQ(ConvertTextEx(nullptr, &sourceCount, u"UTF-8", out, &destinationCount, u"CP1252", nullptr),
            E_INVALIDARG);
  // ConvertText answers -1 for an unknown name; this call answers E_FAIL.
  EXPECT_EQ(ConvertTextEx(ten, &sourceCount, u"NO-SUCH", out, &destinationCount, u"CP1252", nullptr), E_FAIL);

  // These three bytes are U+20AC, which ISO-8859-1 lacks because it ends at U+00FF. Without a
  // substitute the call fails; with "?" all three bytes are consumed and one is written.
  const uint8_t euro[] = {0xE2, 0x82, 0xAC};
  sourceCount = 3;
  destinationCount = 16;
  EXPECT_EQ(ConvertTextEx(euro, &sourceCount, u"UTF-8", out, &destinationCount, u"ISO-8859-1", nullptr), E_FAIL);
  sourceCount = 3;
  destinationCount = 16;
  EXPECT_EQ(ConvertTextEx(euro, &sourceCount, u"UTF-8", out, &destinationCount, u"ISO-8859-1", "?"), 0);
  EXPECT_EQ(sourceCount, 3);
  EXPECT_EQ(destinationCount, 1);
  EXPECT_EQ(out[0], '?');
}

TEST_F(TextEncodingTest, ConvertTextExAcrossPiecesAndInPlace) {
  start("CP1252");
  // 1500 characters of two bytes each cross the 512-unit area three times.
  std::string utf8;
  for (int i = 0; i < 1500; ++i) utf8 += "\xC3\xA9";
  std::vector<uint8_t> out(1500, 0);
  int32_t sourceCount = int32_t(utf8.size());
  int32_t destinationCount = 1500;
  // The source count is passed by value here, unlike in ConvertTextEx, so it still holds 3000 for
  // the second call.
  ASSERT_EQ(Utf8ToDefaultEx(reinterpret_cast<char*>(out.data()), &destinationCount, utf8.data(), sourceCount,
                            nullptr),
            0);
  EXPECT_EQ(destinationCount, 1500);
  EXPECT_EQ(out, std::vector<uint8_t>(1500, 0xE9));
  // Too small: the counts tell how far it got.
  destinationCount = 1000;
  EXPECT_EQ(Utf8ToDefaultEx(reinterpret_cast<char*>(out.data()), &destinationCount, utf8.data(), sourceCount,
                            nullptr),
            int32_t(0x80004009));
  EXPECT_EQ(destinationCount, 1000);
  // The same buffer on both sides: the source is read from a copy.
  std::vector<uint8_t> buffer(8, 0);
  // Copies the four characters without a terminator; only the count bounds the source. The result
  // is one byte longer than the source it replaces.
  std::memcpy(buffer.data(), "caf\xE9", 4);
  int32_t count = 4;
  destinationCount = 8;
  ASSERT_EQ(ConvertTextEx(buffer.data(), &count, u"CP1252", buffer.data(), &destinationCount, u"UTF-8", nullptr), 0);
  EXPECT_EQ(destinationCount, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 5), "caf\xC3\xA9");
  char back[8] = {};
  destinationCount = 8;
  ASSERT_EQ(DefaultToUtf8Ex(back, &destinationCount, "caf\xE9", 4, nullptr), 0);
  // The result is read by its count, since the source passed in had no terminator to convert.
  EXPECT_EQ(std::string(back, size_t(destinationCount)), "caf\xC3\xA9");
}

TEST_F(TextEncodingTest, BytesToWideAndWideToBytes) {
  start("CP1252");
  char16_t wide[260];
  // Counts the terminator of "abc" as the fourth byte, so the wide result has four units, the last
  // of them zero.
  int32_t sourceCount = 4;
  int32_t destinationCount = 260;
  ASSERT_EQ(BytesToWide(reinterpret_cast<const uint8_t*>("abc"), &sourceCount, u"UTF-8", wide, &destinationCount,
                        nullptr),
            0);
  EXPECT_EQ(destinationCount, 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc\0", 4));

  sourceCount = 4;
  // The wide capacity is in char16_t units, not bytes: two units hold "ab", and two source bytes
  // are reported as consumed.
  destinationCount = 2;
  EXPECT_EQ(BytesToWide(reinterpret_cast<const uint8_t*>("abc"), &sourceCount, u"UTF-8", wide, &destinationCount,
                        nullptr),
            int32_t(0x80004009));
  EXPECT_EQ(destinationCount, 2);
  EXPECT_EQ(sourceCount, 2);

  // 0xFF occurs in no valid UTF-8 text. With a null last argument the conversion fails; with a
  // pointer there the byte becomes U+FFFD and the call succeeds.
  const uint8_t broken[] = {'a', 0xFF, 'b'};
  sourceCount = 3;
  destinationCount = 260;
  EXPECT_LT(BytesToWide(broken, &sourceCount, u"UTF-8", wide, &destinationCount, nullptr), 0);
  sourceCount = 3;
  destinationCount = 260;
  int flag = 1;
  ASSERT_EQ(BytesToWide(broken, &sourceCount, u"UTF-8", wide, &destinationCount, &flag), 0);
  EXPECT_EQ(std::u16string(wide, size_t(destinationCount)), u"a\uFFFDb");

  uint8_t narrow[8] = {};
  sourceCount = 1;
  destinationCount = 8;
  // ASCII has no é, so the missing substitute makes this fail. The next call passes "?" and gets
  // one byte.
  EXPECT_EQ(WideToBytes(u"\u00E9", &sourceCount, narrow, &destinationCount, u"ASCII", nullptr), E_FAIL);
  sourceCount = 1;
  destinationCount = 8;
  ASSERT_EQ(WideToBytes(u"\u00E9", &sourceCount, narrow, &destinationCount, u"ASCII", "?"), 0);
  EXPECT_EQ(destinationCount, 1);
  EXPECT_EQ(narrow[0], '?');
  EXPECT_EQ(WideToBytes(u"x", nullptr, narrow, &destinationCount, u"ASCII", nullptr), E_INVALIDARG);
  sourceCount = 1;
  EXPECT_EQ(WideToBytes(u"x", &sourceCount, nullptr, &destinationCount, u"ASCII", nullptr), E_INVALIDARG);
}

// Seeded UTF-16 texts with surrogate pairs survive UTF-8 and back; every call gets a
// heap destination of exactly its capacity, so a write past it is an ASan report.
TEST_F(TextEncodingTest, Utf16SurvivesUtf8AndNoCallWritesPastItsCapacity) {
  start("UTF-8");
  // The fixed seed gives the same texts on every run, so the round number printed with a failure
  // is enough to find its text again.
  std::mt19937 random(54);
  for (int round = 0; round < 10000; ++round) {
    std::u16string text;
    size_t length = random() % 40;
    while (text.size() < length) {
      uint32_t kind = random() % 4;
      // The kinds follow the UTF-8 lengths: 0x20 to 0x7E take one byte, 0x80 to 0x7FF two, 0x800
      // to 0xD7FF three, and the pairs four. Stopping below 0xD800 keeps lone surrogates out,
      // which could not survive the round trip.
      if (kind == 0) {
        text += char16_t(0x20 + random() % 0x5F);
      } else if (kind == 1) {
        text += char16_t(0x80 + random() % 0x780);
      } else if (kind == 2) {
        char16_t unit = char16_t(0x800 + random() % (0xD800 - 0x800));
        text += unit;
      } else {
        // Splits the code point into a surrogate pair. For example 0x1F600 less 0x10000 is 0xF600;
        // its upper bits give 0x3D and so D83D, its lower ten 0x200 and so DE00. A pair may take
        // the text one unit past the chosen length.
        uint32_t c = 0x10000 + random() % 0x100000;
        text += char16_t(0xD800 + ((c - 0x10000) >> 10));
        text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    // An empty text would give a UTF-8 count of zero, and the modulo further down would divide by
    // it.
    if (text.empty()) continue;
    // Three bytes per unit is the upper bound: a pair needs four bytes for its two units.
    std::vector<uint8_t> utf8(text.size() * 3);
    int32_t sourceCount = int32_t(text.size());
    int32_t utf8Count = int32_t(utf8.size());
    ASSERT_EQ(WideToBytes(text.data(), &sourceCount, utf8.data(), &utf8Count, u"UTF-8", nullptr), 0) << round;
    std::vector<char16_t> back(text.size());
    int32_t byteCount = utf8Count;
    int32_t backCount = int32_t(back.size());
    ASSERT_EQ(BytesToWide(utf8.data(), &byteCount, u"UTF-8", back.data(), &backCount, nullptr), 0) << round;
    ASSERT_EQ(std::u16string(back.data(), size_t(backCount)), text) << round;
    // A smaller capacity: cut, never past it.
    int32_t small = int32_t(random() % uint32_t(utf8Count));
    // The destination starts at the second byte, so its end is the end of the heap block, and a
    // capacity of 0 still has a block behind its pointer.
    std::vector<uint8_t> cut(size_t(small) + 1);
    sourceCount = int32_t(text.size());
    int32_t cutCount = small;
    int32_t status = WideToBytes(text.data(), &sourceCount, cut.data() + 1, &cutCount, u"UTF-8", nullptr);
    // The capacity is a remainder of the full count and so below it, which makes the
    // full-destination status certain in every round.
    ASSERT_EQ(status, int32_t(0x80004009)) << round;
    ASSERT_LE(cutCount, small) << round;
  }
}

TEST_F(TextEncodingTest, SetupLeavesTheNumberFormatAlone) {
  // With null, setlocale only asks. The names are copied because later setlocale calls may change
  // the text behind the returned pointer.
  std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  const char* saved = getenv("LC_ALL");
  // The value is copied before setenv replaces it; the pointer itself serves afterwards only to
  // tell an unset variable from an empty one.
  std::string savedAll = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  // Starts the number format at "C", so that a setup which took over LC_ALL for every category
  // would show up as "C.UTF-8" in the check below.
  std::setlocale(LC_NUMERIC, "C");
  TextEncodingSetup();
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  // Puts the environment and both categories back, since they belong to the whole process and
  // later tests would inherit them.
  if (saved) {
    setenv("LC_ALL", savedAll.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  std::setlocale(LC_NUMERIC, numeric.c_str());
  std::setlocale(LC_CTYPE, ctype.c_str());
}

TEST(FormatText, CutsAndTerminatesWhenTheResultDoesNotFit) {
  std::vector<char> out(8, '#');
  // The full text "abcde-1234" has ten characters. Eight bytes hold seven of them and the
  // terminator, and the cut is reported as -1.
  EXPECT_EQ(FormatText(out.data(), out.size(), "%s-%d", "abcde", 1234), -1);
  EXPECT_EQ(std::string(out.data()), "abcde-1");
  // Eleven is the exact fit; the answer of 10 leaves out the terminator.
  std::vector<char> room(11, '#');
  EXPECT_EQ(FormatText(room.data(), room.size(), "%s-%d", "abcde", 1234), 10);
  EXPECT_EQ(std::string(room.data()), "abcde-1234");
  EXPECT_EQ(FormatText(room.data(), 0, "%d", 1), -1);
}

}  // namespace
