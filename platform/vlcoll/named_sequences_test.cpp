// The three sequences' orders, the raw tie-break and the 16-bit form.
#include "platform/vlcoll/named_sequences.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vq::vlcoll {
namespace {

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(NamedSequencesTest, FindsTheThreeNamesExactly) {
  EXPECT_EQ(namedSequence("BINARY"), NamedSequence::kBinary);
  EXPECT_EQ(namedSequence("CASEFOLD        "), NamedSequence::kCaseFold);
  EXPECT_EQ(namedSequence("LATIN1_CI"), NamedSequence::kLatin1Ci);
  // Only trailing blanks are trimmed, so a leading blank or a trailing tab makes the name unknown,
  // as does the wrong case or a mere part of a name.
  for (std::string_view other : {"casefold", " CASEFOLD", "CASEFOLD\t", "NOSUCH", "", "LATIN1"})
    EXPECT_EQ(namedSequence(other), std::nullopt) << other;
  // A stored name has no terminating zero; its length comes from the span.
  const uint8_t stored[16] = {'B', 'I', 'N', 'A', 'R', 'Y', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(namedSequence(std::span<const uint8_t, 16>(stored)), NamedSequence::kBinary);
}

TEST(NamedSequencesTest, OrdersByTheMappedThenTheRawString) {
  struct Case {
    NamedSequence sequence;
    std::string_view a, b;
    int order;
  };
  // "[" is 0x5B, below 'a' (0x61) but above 'A' (0x41), so its case shows that folding goes to
  // capitals. In the last case 0xE9 exceeds 0xCA; were it folded to 0xC9, the answer would be -1.
  const Case cases[] = {
      {NamedSequence::kCaseFold, "abc", "ABB", 1},  {NamedSequence::kCaseFold, "abc", "ABD", -1},
      {NamedSequence::kCaseFold, "ABC", "abc", -1}, {NamedSequence::kCaseFold, "abc", "ABCD", -1},
      {NamedSequence::kCaseFold, "abc", "abc", 0},  {NamedSequence::kCaseFold, "", "", 0},
      {NamedSequence::kCaseFold, "", "a", -1},      {NamedSequence::kCaseFold, "[", "a", 1},  // folds to capitals
      {NamedSequence::kBinary, "abc", "ABD", 1},    {NamedSequence::kBinary, "ab", "abc", -1},
      {NamedSequence::kLatin1Ci, "\xE9t\xE9", "\xC9T\xC9Z", -1},
      {NamedSequence::kLatin1Ci, "\xE9", "\xC9", 1},  // equal mapped: raw decides
      {NamedSequence::kLatin1Ci, "\xF7", "\xD7", 1},  // the division sign stays itself
      {NamedSequence::kCaseFold, "\xE9", "\xCA", 1},  // CASEFOLD leaves Latin-1 alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareNamed(c.sequence, bytes(c.a), bytes(c.b)), c.order) << c.a << " / " << c.b;
    // Swapping the operands must flip the sign; 0 stays 0.
    EXPECT_EQ(compareNamed(c.sequence, bytes(c.b), bytes(c.a)), -c.order) << "antisymmetric";
  }
}

TEST(NamedSequencesTest, SixteenBitUnits) {
  // "ab" against "AB" in units; a unit above 255 is kept as it is.
  const uint8_t ab[] = {'a', 0, 'b', 0}, AB[] = {'A', 0, 'B', 0}, wide[] = {'A', 1}, odd[] = {'A', 0, 'c'};
  // The mapped units tie, so the raw 'a' (0x61) against 'A' (0x41) decides.
  EXPECT_EQ(compareNamed(NamedSequence::kCaseFold, ab, AB, 1), 1);
  // The bytes 'A', 1 form the unit 0x0141, which already exceeds the first unit of AB, 0x41.
  EXPECT_EQ(compareNamed(NamedSequence::kCaseFold, wide, AB, 1), 1) << "0x0141 after B";
  // Three bytes make two units; the second, 'c', maps to 0x43 and comes after 'B', 0x42.
  EXPECT_EQ(compareNamed(NamedSequence::kCaseFold, odd, AB, 1), 1) << "the odd byte is a unit 'c'";
  // Cut to two bytes, the string is the single unit 'A', a proper prefix of AB, and so comes
  // first.
  EXPECT_EQ(compareNamed(NamedSequence::kCaseFold, std::span<const uint8_t>(odd, 2), AB, 1), -1);
}

}  // namespace
}  // namespace vq::vlcoll
