/*
 * Checks the conversions in both directions against tables of literal bytes. Output buffers start
 * filled with 0xEE, so a refused value must leave that pattern untouched. Stored values that the
 * format can hold are also read back and compared exactly, and further reads start from bytes
 * alone.
 */
#include "recmgr/dict/mbf_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MbfFloat, SinglesBothWays) {
  struct Case {
    float value;
    bool stored;
    Bytes bytes;
  };
  // The sign of -0.0f is lost, since both zeros become four zero bytes. 2^126 has IEEE exponent
  // 253 and takes the last exponent byte, 0xFF.
  const Case cases[] = {
      {1.0f, true, {0, 0, 0, 0x81}},
      {-1.0f, true, {0, 0, 0x80, 0x81}},
      {0.5f, true, {0, 0, 0, 0x80}},
      {0.0f, true, {0, 0, 0, 0}},
      {-0.0f, true, {0, 0, 0, 0}},
      {std::numeric_limits<float>::denorm_min(), true, {0, 0, 0, 0}},
      {std::numeric_limits<float>::infinity(), false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {std::numeric_limits<float>::quiet_NaN(), false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {std::ldexp(1.0f, 127), false, {0xEE, 0xEE, 0xEE, 0xEE}},  // IEEE exponent 254
      {std::ldexp(1.0f, 126), true, {0, 0, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(MbfFromSingle(c.value, out.data()), c.stored) << c.value;
    EXPECT_EQ(out, c.bytes) << c.value;
    // The denormal was stored as zero, so reading it back could not match.
    if (c.stored && std::isnormal(c.value)) {
      EXPECT_EQ(MbfToSingle(out.data()), c.value);
    }
  }
  struct Read {
    Bytes bytes;
    float value;
  };
  // Exponent 3 is the lowest that reads as nonzero: it gives IEEE exponent 1, the smallest normal
  // single.
  const Read reads[] = {{{0, 0, 0, 0x81}, 1.0f}, {{0x12, 0x34, 0x56, 0}, 0.0f}, {{0xFF, 0xFF, 0xFF, 1}, 0.0f},
                        {{0xFF, 0xFF, 0xFF, 2}, 0.0f}, {{0, 0, 0, 3}, std::ldexp(1.0f, -126)}};
  for (const Read& r : reads) EXPECT_EQ(MbfToSingle(r.bytes.data()), r.value);
}

TEST(MbfFloat, DoublesBothWays) {
  struct Case {
    double value;
    bool stored;
    Bytes bytes;
  };
  // 2^-52 sets the lowest IEEE mantissa bit, which lands three places up, as 0x08.
  const Case cases[] = {
      {1.0, true, {0, 0, 0, 0, 0, 0, 0, 0x81}},
      {-2.0, true, {0, 0, 0, 0, 0, 0, 0x80, 0x82}},
      {0.0, true, Bytes(8, 0)},
      {1e-300, true, Bytes(8, 0)},
      {std::ldexp(1.0, 126), true, {0, 0, 0, 0, 0, 0, 0, 0xFF}},
      {std::ldexp(1.0, 127), false, Bytes(8, 0xEE)},
      {std::numeric_limits<double>::infinity(), false, Bytes(8, 0xEE)},
      {1.0 + std::ldexp(1.0, -52), true, {0x08, 0, 0, 0, 0, 0, 0, 0x81}},
  };
  for (const Case& c : cases) {
    Bytes out(8, 0xEE);
    EXPECT_EQ(MbfFromDouble(c.value, out.data()), c.stored) << c.value;
    EXPECT_EQ(out, c.bytes) << c.value;
    if (c.stored && c.value > 1e-200) {
      EXPECT_EQ(MbfToDouble(out.data()), c.value);
    }
  }
  bool inexact = false;
  const Bytes lowBits{0x07, 0, 0, 0, 0, 0, 0, 0x81};
  EXPECT_EQ(MbfToDouble(lowBits.data(), &inexact), 1.0);
  EXPECT_TRUE(inexact);
}

}  // namespace
