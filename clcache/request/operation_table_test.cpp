// The operation table as printed, the bias coding both ways and the flag tests with
// their special cases.
#include "clcache/request/operation_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace clcache::request {
namespace {

// Checks the table and its pure functions against literals written out here apart from the table,
// so a changed row has to be changed in both places. Rows groups operations that share one flag
// word and mask, even where the table sets them in separate ranges. The tests share no state and
// can run in any order. Many cases pass through one loop, so the loops print the operation, code
// or key on failure.
struct Rows {
  std::vector<int> ops;
  uint32_t flags;
  uint32_t bias;
};

TEST(OperationTableTest, EveryRowAsPrinted) {
  const std::vector<Rows> printed = {
      {{0}, 0x02081C, 0x10D},
      {{1}, 0x020024, 0},
      {{2, 52}, 0x237BEE, 0x002},
      {{3, 53}, 0x227BFE, 0x002},
      {{4}, 0x223AE4, 0x002},
      {{5, 6, 7, 8, 9, 10, 11}, 0x0B0977, 0x00D},
      {{12, 13}, 0x0B0967, 0x00D},
      {{14}, 0x221018, 0},
      {{15}, 0x021023, 0},
      {{16}, 0x028034, 0},
      {{17, 18, 25, 43, 49}, 0x020000, 0},
      {{19}, 0x121008, 0x0FF},
      {{20, 21}, 0x121008, 0x020},
      {{22}, 0x020025, 0},
      {{23, 44}, 0x0B096F, 0x00D},
      {{24, 33, 34, 35}, 0x0B0925, 0x00D},
      {{26}, 0x021009, 0},
      {{27}, 0x021028, 0},
      {{28}, 0x020018, 0},
      {{29}, 0x22D0BC, 0x200},
      {{30}, 0x2210A4, 0},
      {{31}, 0x2250A8, 0},
      {{32}, 0x2210A0, 0},
      {{36, 37}, 0x0B0D7F, 0x00D},
      {{38, 39}, 0x0B0D2D, 0x00D},
      {{40}, 0x235AEF, 0},
      {{41}, 0x2240A0, 0},
      {{42}, 0x22101B, 0},
      {{45}, 0x0A003F, 0},
      {{47}, 0x020010, 0},
      {{48}, 0x020028, 0},
      {{51}, 0x021024, 0},
      {{54}, 0x227AEC, 0x002},
      {{55, 56, 57, 58, 59, 60, 61, 62, 63}, 0x0F0876, 0},
      {{64}, 0x22081C, 0},
      {{65}, 0x021029, 0},
      {{78}, 0x021019, 0},
      {{92}, 0x221019, 0x200},
      {{94}, 0x0F086E, 0},
  };
  std::vector<bool> seen(100);
  for (const Rows& row : printed) {
    for (int op : row.ops) {
      EXPECT_EQ(VcdeOpFlags(op), row.flags) << op;
      EXPECT_EQ(VcdeAllowedBias(op), row.bias) << op;
      seen[op] = true;
    }
  }
  // The gaps count too: operations such as 46, 50 and 93 have no row and must read as zero in both
  // words, so a row added to the table but not listed above fails here.
  for (int op = 0; op < 100; ++op) {
    if (seen[op]) continue;
    EXPECT_EQ(VcdeOpFlags(op), 0u) << op << " is not served";
    EXPECT_EQ(VcdeAllowedBias(op), 0u) << op;
  }
  // 100 is the first index past the array; the bounds test must answer 0 instead of reading beyond
  // it.
  EXPECT_EQ(VcdeOpFlags(100), 0u);
}

TEST(OperationTableTest, DecodesTheBias) {
  struct Case {
    uint32_t code;
    int result;
    uint32_t bits;
  };
  // 15119 splits into operation 19, hundreds 1 (0x4) and thousands 15 (0xF0), giving 0xF4. 16005
  // and 17005 fail because thousands 16 goes only with operation 0 and 17 only with 29 or 92.
  const Case cases[] = {
      {0x8005, 1, 0},     {16000, 0, 0x100}, {16005, 1, 0},     {17029, 0, 0x200}, {17092, 0, 0x200},
      {17005, 1, 0},      {4005, 1, 0},      {5005, 1, 0},      {8005, 1, 0},      {10005, 1, 0},
      {12005, 1, 0},      {18000, 1, 0},     {105, 0, 0x4},     {205, 0, 0x5},     {305, 0, 0x8},
      {405, 0, 0x9},      {505, 0, 0x2},     {605, 0, 0x6},     {705, 0, 0x7},     {805, 0, 0xA},
      {905, 0, 0xB},      {5, 0, 0},         {1019, 0, 0x10},   {15119, 0, 0xF4},  {11319, 0, 0xB8},
      {16100, 0, 0x104},
  };
  for (const Case& c : cases) {
    // The preset value shows that a refused code leaves the output untouched.
    uint32_t bits = 0xDEAD;
    EXPECT_EQ(VcdeDecodeBias(c.code, &bits), c.result) << c.code;
    EXPECT_EQ(bits, c.result == 0 ? c.bits : 0xDEAD) << c.code;
  }
  // 505 decodes, but operation 5 does not allow the +500 form: status 1.
  uint32_t bits = 0;
  ASSERT_EQ(VcdeDecodeBias(505, &bits), 0);
  EXPECT_NE(bits & ~VcdeAllowedBias(5), 0u);
  // 105 decodes to 0x4, which lies inside operation 5's mask 0x00D.
  ASSERT_EQ(VcdeDecodeBias(105, &bits), 0);
  EXPECT_EQ(bits & ~VcdeAllowedBias(5), 0u);
  static_assert(VcdeBiasFromBits(0x4) == 100);
}

TEST(OperationTableTest, BiasFromBitsInvertsEveryValidDigit) {
  // Thousands 16 and 17 are left out because VcdeBiasFromBits ignores their bits 0x100 and 0x200.
  // For 3919 the bits are 0x3B: 30 from the thousands, 3 + 1 from 0x8 with 0x1, and 5 from 0x2
  // make 39, hence 3900.
  for (uint32_t thousands : {0u, 1u, 2u, 3u, 6u, 7u, 9u, 11u, 15u}) {
    for (uint32_t hundreds = 0; hundreds < 10; ++hundreds) {
      uint32_t code = thousands * 1000 + hundreds * 100 + 19;
      uint32_t bits = 0;
      ASSERT_EQ(VcdeDecodeBias(code, &bits), 0) << code;
      EXPECT_EQ(VcdeBiasFromBits(bits) + 19, code);
    }
  }
}

TEST(OperationTableTest, FlagTestsAndTheirSpecialCases) {
  struct Case {
    uint32_t code;
    bool f20, f04, f02, f10;
  };
  // Operations 19 to 21 go by the size of the code: 1019 passes no test, 2019 passes 02 and 10,
  // 4019 passes all four. The flag tests do not validate the bias, so 4019 counts here although
  // VcdeDecodeBias refuses it.
  const Case cases[] = {
      {5, true, true, true, true},        {1, true, true, false, false},
      {15, true, false, true, false},     {26, false, false, false, false},
      {28, false, false, false, true},    {19, false, false, false, false},
      {1019, false, false, false, false}, {2019, false, false, true, true},
      {3919, false, false, true, true},   {4019, true, true, true, true},
      {4020, true, true, true, true},     {2021, false, false, true, true},
      {105, true, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VcdeOpFlag20(c.code), c.f20) << c.code;
    EXPECT_EQ(VcdeOpFlag04(c.code), c.f04) << c.code;
    EXPECT_EQ(VcdeOpFlag02(c.code), c.f02) << c.code;
    EXPECT_EQ(VcdeOpFlag10(c.code), c.f10) << c.code;
  }
  EXPECT_TRUE(VcdeOpFlag01(5, 0));
  EXPECT_FALSE(VcdeOpFlag01(0, 0));
  EXPECT_TRUE(VcdeOpFlag01(16000, 0));
  EXPECT_FALSE(VcdeOpFlag01(14, 0));
  EXPECT_TRUE(VcdeOpFlag01(14, -126));
  EXPECT_TRUE(VcdeOpFlag01(14, -123));
  EXPECT_FALSE(VcdeOpFlag01(14, -127));
  // For operation 41 the argument picks the test: zero sets 08, non-zero sets 01, and its flag
  // word holds neither bit.
  EXPECT_FALSE(VcdeOpFlag01(41, 0, 0));
  EXPECT_TRUE(VcdeOpFlag01(41, 0, 3));
  EXPECT_TRUE(VcdeOpFlag08(41, 0));
  EXPECT_FALSE(VcdeOpFlag08(41, 3));
  EXPECT_TRUE(VcdeOpFlag08(0));
  EXPECT_FALSE(VcdeOpFlag08(5));
}

TEST(OperationTableTest, NormalisesTheKeyNumber) {
  struct Case {
    int32_t key;
    uint32_t op;
    uint32_t flags;
    int32_t normalised;
  };
  // Only the low byte counts without flag 0x1000: 0x1FE becomes 0xFE, or -2. 0x85 is 0x8005 for
  // operation 32 but -123 for operation 5.
  const Case cases[] = {
      {0xFD, 31, 0, 0xFF7D},  {0x85, 32, 0, 0x8005},  {0x85, 5, 0, -123},   {125, 5, 0, 0x7F7D},
      {0x00012345, 5, 0x1000, 0x00012345}, {0x1FE, 5, 0, -2}, {3, 31, 0, 3}, {0x80, 31, 0, 0x8000},
      {-2, 15, 0, -2},        {125, 31, 0, 0x7F7D},
  };
  for (const Case& c : cases) EXPECT_EQ(VcdeNormaliseKeyNumber(c.key, c.op, c.flags), c.normalised) << c.key;
}

}  // namespace
}  // namespace clcache::request
