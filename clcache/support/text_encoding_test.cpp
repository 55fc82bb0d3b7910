// The text-encoding layer: the names it picks from the environment, the terminated
// wrappers, and ConvertText's cut at a full destination.
#include "clcache/support/text_encoding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "classlib/vqcl_init.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VQCLLibInit(), S_OK); }
  void TearDown() override { VQCLLibUninit(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Sets KORDB_ENCODING for one test and starts the layer under it.
class TextEncodingTest : public ::testing::Test {
 protected:
  void start(const char* encoding) {
    setenv("KORDB_ENCODING", encoding, 1);
    ASSERT_EQ(TextEncodingInit(nullptr), 0);
  }
  void TearDown() override {
    unsetenv("KORDB_ENCODING");
    TextEncodingReset();
    TextEncodingSetup();
  }
};

std::vector<uint8_t> bytes(const char* text, size_t count) { return {text, text + count}; }

TEST_F(TextEncodingTest, DefaultCodePageRoundTripsThroughUtf8) {
  start("CP1252");
  EXPECT_TRUE(TextEncodingInitialised());
  const char cafe[] = "caf\xE9";
  char utf8[TextEncodingRoom(4)] = {};
  ASSERT_EQ(DefaultToUtf8(utf8, cafe), utf8);
  EXPECT_EQ(bytes(utf8, 6), (std::vector<uint8_t>{0x63, 0x61, 0x66, 0xC3, 0xA9, 0x00}));
  char back[TextEncodingRoom(5)] = {};
  Utf8ToDefault(back, utf8);
  EXPECT_STREQ(back, cafe);
  EXPECT_EQ(TextEncodingReset(), 0);
  EXPECT_FALSE(TextEncodingInitialised());
}

// GetOEMCP answers 65001, so the OEM name is "CP65001", whatever the default is.
TEST_F(TextEncodingTest, OemIsUtf8HereAndCopiesUnchanged) {
  for (const char* encoding : {"UTF-8", "CP1252"}) {
    start(encoding);
    const char text[] = "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC";  // "déjà €"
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
  start("NOPE");
  char out[TextEncodingRoom(1)] = {};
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
  const uint8_t source[] = {'a', 0xE9, 'b', 0};
  struct Case {
    int32_t capacity;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {0, {}},
      {1, {'a'}},
      {2, {'a', 0xC3}},
      {4, {'a', 0xC3, 0xA9, 'b'}},
      {5, {'a', 0xC3, 0xA9, 'b', 0}},
      {12, {'a', 0xC3, 0xA9, 'b', 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(16, 0xEE);
    int32_t written = ConvertText(source, 4, u"CP1252", out.data(), c.capacity, u"UTF-8");
    ASSERT_EQ(written, int32_t(c.expected.size())) << c.capacity;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.expected) << c.capacity;
    EXPECT_EQ(out[size_t(written)], 0xEE) << "nothing past the answer, capacity " << c.capacity;
  }
}

TEST_F(TextEncodingTest, ConvertTextFailures) {
  start("UTF-8");
  uint8_t out[16];
  const uint8_t text[] = {'a', 0};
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
  for (int i = 0; i < 3000; ++i) source += (i % 7 == 0) ? '\xE9' : char('a' + i % 26);
  std::vector<char> out(TextEncodingRoom(uint32_t(source.size())));
  DefaultToUtf8(out.data(), source.c_str());
  std::vector<char> back(TextEncodingRoom(uint32_t(source.size()) * 2));
  Utf8ToDefault(back.data(), out.data());
  EXPECT_EQ(std::string(back.data()), source);
  EXPECT_EQ(std::string(out.data()).size(), source.size() + 3000 / 7 + 1);
}

}  // namespace
