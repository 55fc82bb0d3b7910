/*
 * Exercises RovaGetExtErrStr against a string table that each test registers for itself. The text
 * is the host's string, if there is one, followed by the engine status for folded codes, all cut
 * to the buffer. The helper returns status, text and reported length together so that the cases
 * can compare all three.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/string_resources.h"
#include "recmgr/rova_api.h"

namespace {

struct Text {
  int32_t result;
  std::string text;
  int32_t length;
};

Text errorText(int32_t code, int32_t size = 256) {
  char buffer[256];
  // The filler makes a missing terminator visible: the text would then run on into the x
  // characters.
  std::memset(buffer, 'x', sizeof buffer);
  int32_t length = -1;
  int32_t result = RovaGetExtErrStr(0, code, buffer, size, &length);
  return {result, std::string(buffer, strnlen(buffer, sizeof buffer)), length};
}

class RovaGetExtErrStrTest : public ::testing::Test {
 protected:
  void SetUp() override { vqwin::register_program_strings(""); }
  void TearDown() override { vqwin::register_program_strings(""); }
};

TEST_F(RovaGetExtErrStrTest, WithoutHostStringsOnlyTheEngineStatusIsNamed) {
  struct Case {
    int32_t code;
    const char* text;
  };
  // The tail starts at -3100; -3099 lies just above that limit and gets no text at all.
  const Case cases[] = {
      {-4990, "(Tavrin Error 9)"}, {-3100, "(Tavrin Error 1899)"}, {-3899, "(Tavrin Error 2000)"},
      {-3400, "(Tavrin Error 8099)"}, {-3099, ""}, {-1310, ""},
      {-3399, "(Tavrin Error 2300)"}, {-3600, "(Tavrin Error 3199)"}, {-3500, "(Tavrin Error 7099)"},
  };
  for (const Case& c : cases) {
    Text t = errorText(c.code);
    EXPECT_EQ(t.result, 0) << c.code;
    EXPECT_EQ(t.text, c.text) << c.code;
    EXPECT_EQ(t.length, int32_t(std::strlen(c.text))) << c.code;
  }
  EXPECT_EQ(errorText(-4990).length, 16);
}

TEST_F(RovaGetExtErrStrTest, TheHostTextComesFirstAndTheWholeIsCutToTheBuffer) {
  // A string's number is the code plus 34999: -4990 gives 30009 and -1310 gives 33689.
  vqwin::register_program_strings("30009\tEnd of file\n33689\tInvalid table id\n");
  Text full = errorText(-4990);
  EXPECT_EQ(full.text, "End of file(Tavrin Error 9)");
  EXPECT_EQ(full.length, 27);
  EXPECT_EQ(errorText(-1310).text, "Invalid table id");

  // Ten bytes hold nine characters and the terminator, and the length reports what was written,
  // not what was wanted.
  Text cut = errorText(-4990, 10);
  EXPECT_EQ(cut.result, 0);
  EXPECT_EQ(cut.text, "End of fi");
  EXPECT_EQ(cut.length, 9);
  // The appended part is cut as well.
  Text tail = errorText(-4990, 16);
  EXPECT_EQ(tail.text, "End of file(Tav");
  EXPECT_EQ(tail.length, 15);
}

TEST_F(RovaGetExtErrStrTest, NoBufferGetsNothing) {
  int32_t length = 77;
  EXPECT_EQ(RovaGetExtErrStr(0, -4990, nullptr, 100, &length), 0);
  EXPECT_EQ(length, 0);
  char one = 'x';
  length = 77;
  EXPECT_EQ(RovaGetExtErrStr(0, -4990, &one, 0, &length), 0);
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(length, 0);
  EXPECT_EQ(RovaGetExtErrStr(0, -4990, &one, -5, nullptr), 0);
  EXPECT_EQ(one, 'x');
  char small[1] = {'x'};
  EXPECT_EQ(RovaGetExtErrStr(0, -4990, small, 1, nullptr), 0);
  EXPECT_EQ(small[0], '\0');
  // Codes far outside the string table's range.
  EXPECT_EQ(errorText(INT32_MIN).result, 0);
  // The sum is taken in 64 bits, so this code asks for string 2147518646 instead of overflowing.
  EXPECT_EQ(errorText(INT32_MAX).text, "");
}

}  // namespace
