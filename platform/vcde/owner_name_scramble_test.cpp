#include "platform/vcde/owner_name_scramble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace vcde {
namespace {

using Area = std::array<uint8_t, kOwnerNameAreaBytes>;

Area plain(const char (&name)[9]) {
  Area a{};
  std::memcpy(a.data(), name, 8);
  return a;
}

Area hex(const std::string& text) {
  Area a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return a;
}

// Vectors worked out by hand from the two arrangements (and checked by a script of
// our own): the check byte's low bit picks arrangement 0 for eight blanks (sum 0xE0)
// and arrangement 1 for "OWNER   " (sum 0xCB).
TEST(OwnerNameScrambleTest, KnownVectorsOfBothArrangements) {
  struct Case {
    const char* label;
    Area plain;
    Area scrambled;
  };
  const Case cases[] = {
      {"blanks, arrangement 0", plain("        "), hex("e001010101e0df1010")},
      {"OWNER, arrangement 1", plain("OWNER   "), hex("cb4040440ab2bae9ea")},
      {"ADMIN, arrangement 1", plain("ADMIN   "), hex("a94040c409b3b68828")},
      {"zeros", plain("\0\0\0\0\0\0\0\0"), hex("000000000000000000")},
  };
  for (const Case& c : cases) {
    Area area = c.plain;
    scrambleOwnerName(area.data());
    EXPECT_EQ(area, c.scrambled) << c.label;
    unscrambleOwnerName(area.data());
    Area back = c.plain;
    back[8] = 0;
    EXPECT_EQ(area, back) << c.label << ": plain name in 0-7, a zero in 8";
  }
}

TEST(OwnerNameScrambleTest, CheckByteIsTheSumOfTheFirstSevenBytesOnly) {
  Area a = plain("ABCDEFGH");
  Area b = plain("ABCDEFGZ");  // byte 7 differs: same check byte, same arrangement
  scrambleOwnerName(a.data());
  scrambleOwnerName(b.data());
  EXPECT_EQ(a[0], uint8_t('A' + 'B' + 'C' + 'D' + 'E' + 'F' + 'G'));
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a, b);
}

TEST(OwnerNameScrambleTest, EveryNameRoundTripsAndByteEightGoesToZero) {
  // A spread of names of both parities, with byte 8 of the plain area set, which the
  // scramble ignores and the unscramble clears.
  for (uint32_t seed = 0; seed < 2000; ++seed) {
    Area a{};
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < 8; ++i) {
      x = x * 1103515245u + 12345;
      a[i] = uint8_t(x >> 16);
    }
    a[8] = 0x5A;
    Area original = a;
    scrambleOwnerName(a.data());
    unscrambleOwnerName(a.data());
    original[8] = 0;
    ASSERT_EQ(a, original) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vcde
