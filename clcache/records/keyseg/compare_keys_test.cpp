/*
 * Checks the order, the tie-breaks and the match counts that CompareKeys gives. The tests build a
 * KeySpec by hand and lay out images whose fields have the same widths as its segments; the two
 * must be changed together. The nullable-column helpers keep an integer behind a set indicator, so
 * a comparison that wrongly reads the value under a null gives a different result. The collation
 * test hands over a callback that writes into a local object, so its checks of lengths refer to
 * the comparison just before them.
 */
#include "clcache/records/keyseg/compare_keys.h"

#include <gtest/gtest.h>

#include "clcache/records/keyseg/testing/key_bytes.h"

namespace clcache::keyseg {
namespace {

using testing::Bytes;
using testing::Joined;
using testing::LittleEndian;
using testing::Text;
using testing::Typed;

using Address = std::optional<uint32_t>;

// The cast wraps a negative value modulo 2^64, so its low bytes are the two's complement form: -3
// in 4 bytes is FD FF FF FF.
Bytes Int(int64_t value, size_t width) { return LittleEndian(uint64_t(value), width); }

// A unique key over a nullable 4-byte integer column, as the record-access library
// asks for one: the indicator in front, both segments with duplicate entries.
KeySpec NullableColumnKey(bool descending, uint16_t indicatorFlags = 0) {
  // The indicator is descending whatever the value segment is. CompareKeys ranks a null above a
  // value and then reverses that, so nulls come first in both variants of the key.
  KeySpec spec;
  spec.segments = {
      Typed(kTypeNullIndicator, 1,
            uint16_t(kSegmentMoreSegments | kSegmentDescending | kSegmentDuplicateEntries | indicatorFlags)),
      Typed(kTypeInteger, 4, uint16_t(kSegmentDuplicateEntries | (descending ? kSegmentDescending : 0)))};
  return spec;
}

// Null(5) is the five bytes 1, 5, 0, 0, 0. The integer stays in the image so that tests can show
// it is not compared.
Bytes Null(int64_t value, uint8_t indicator = 1) { return Joined({{indicator}, Int(value, 4)}); }
Bytes Value(int64_t value) { return Joined({{0}, Int(value, 4)}); }

// One comparison with its result for each direction of the value segment. That direction also
// turns the address order, because the value segment is the key's last.
struct NullCase {
  const char* what;
  uint16_t mode;
  Bytes first;
  Address firstAddress;
  Bytes second;
  Address secondAddress;
  int ascending;   // expected with an ascending value segment
  int descending;  // expected with a descending one
};

TEST(CompareKeysTest, NullIndicatorPairs) {
  // With nulls equal and no address bit, addresses given in a row must have no effect.
  const uint16_t kSearch = kCompareNullsEqual;
  // Adds the address tie-break, so equal nulls and equal values at different addresses become
  // distinct.
  const uint16_t kExact = kCompareNullsEqual | kCompareAddressAfterEqual;
  // In the rows with mode 0, two nulls stop the walk at the indicator. With addresses 1 and 2 the
  // result is -1, or +1 when the value segment is descending; without addresses it is +1 whichever
  // image comes first.
  const NullCase cases[] = {
      {"two values", 0, Value(5), {}, Value(7), {}, -1, 1},
      {"a null before a value", 0, Null(5), {}, Value(-9), {}, -1, -1},
      {"a value after a null", 0, Value(-9), {}, Null(5), {}, 1, 1},
      {"two nulls never collide", 0, Null(5), {}, Null(5), {}, 1, 1},
      {"two nulls by address", 0, Null(9), 1, Null(5), 2, -1, 1},
      {"two nulls by address, reversed", 0, Null(5), 2, Null(9), 1, 1, -1},
      {"two nulls at one address", 0, Null(5), 3, Null(9), 3, 0, 0},
      {"equal values, no address asked", 0, Value(5), 1, Value(5), 2, 0, 0},
      {"nulls equal in a search", kSearch, Null(5), {}, Null(9), {}, 0, 0},
      {"a null before a value in a search", kSearch, Null(5), {}, Value(5), {}, -1, -1},
      {"two values in a search", kSearch, Value(5), {}, Value(7), {}, -1, 1},
      {"nulls equal whatever the addresses", kSearch, Null(5), 2, Null(9), 1, 0, 0},
      {"equal nulls by address", kExact, Null(5), 2, Null(9), 1, 1, -1},
      {"equal values by address", kExact, Value(5), 1, Value(5), 2, -1, 1},
  };
  for (const NullCase& c : cases) {
    for (bool descending : {false, true}) {
      const KeySpec spec = NullableColumnKey(descending);
      EXPECT_EQ(CompareKeys(spec, {c.first, c.firstAddress}, {c.second, c.secondAddress}, c.mode),
                descending ? c.descending : c.ascending)
          << c.what << (descending ? ", descending" : ", ascending");
    }
  }
}

TEST(CompareKeysTest, CaseInsensitiveIndicatorsCompareTheirValuesWhenNullsAreEqual) {
  const KeySpec plain = NullableColumnKey(false);
  const KeySpec valued = NullableColumnKey(false, kSegmentCaseInsensitive);
  EXPECT_EQ(CompareKeys(plain, {Null(5, 1)}, {Null(5, 2)}, kCompareNullsEqual), 0);
  // The indicator segment is descending: the larger indicator comes first.
  EXPECT_EQ(CompareKeys(valued, {Null(5, 1)}, {Null(9, 2)}, kCompareNullsEqual), 1);
  EXPECT_EQ(CompareKeys(valued, {Null(9, 2)}, {Null(5, 1)}, kCompareNullsEqual), -1);
  // Equal indicators leave the pair equal, and the values 5 and 9 are passed over.
  EXPECT_EQ(CompareKeys(valued, {Null(5, 2)}, {Null(9, 2)}, kCompareNullsEqual), 0);
}

TEST(CompareKeysTest, DescendingIntegerThenAscendingString) {
  KeySpec spec;
  spec.segments = {Typed(kTypeInteger, 4, kSegmentDescending | kSegmentMoreSegments), Typed(kTypeString, 3)};
  // Listed in the expected order: the integers fall from 9 to -3, and strings rise within one
  // integer. The negative integer comes last, so the comparison must be signed.
  const Bytes sorted[] = {Joined({Int(9, 4), Text("abc", 3)}), Joined({Int(9, 4), Text("abd", 3)}),
                          Joined({Int(5, 4), Text("aaa", 3)}), Joined({Int(5, 4), Text("zzz", 3)}),
                          Joined({Int(0, 4), Text("abc", 3)}), Joined({Int(-3, 4), Text("abc", 3)}),
                          Joined({Int(-3, 4), Text("b", 3)})};
  // Compares every entry with every other in both directions and with itself, which also shows
  // that swapping the images flips the sign.
  for (size_t i = 0; i < std::size(sorted); ++i) {
    for (size_t j = 0; j < std::size(sorted); ++j) {
      EXPECT_EQ(CompareKeys(spec, {sorted[i]}, {sorted[j]}, 0), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
    }
  }
}

struct AddressCase {
  const char* what;
  uint16_t flags;  // of the key's one segment
  uint16_t mode;
  Bytes first;
  Address firstAddress;
  Bytes second;
  Address secondAddress;
  int expected;
};

TEST(CompareKeysTest, EqualKeysOrderByTheirAddressesWhenAsked) {
  const uint16_t kDuplicateEntries = kSegmentDuplicates | kSegmentDuplicateEntries;
  const Bytes five = Int(5, 2);
  // In the rows on stored halves, 0x0000FFFF comes before 0x00010000 because its high half is 0
  // against 1, although its low half is larger. With equal high halves, low half 2 comes after 1.
  const AddressCase cases[] = {
      {"duplicate entries", kDuplicateEntries, kCompareAddressAfterEqual, five, 1, five, 2, -1},
      {"the first stored half decides", kDuplicateEntries, kCompareAddressAfterEqual, five, 0x0000FFFF, five,
       0x00010000, -1},
      {"then the second", kDuplicateEntries, kCompareAddressAfterEqual, five, 0x00010002, five, 0x00010001, 1},
      {"one record", kDuplicateEntries, kCompareAddressAfterEqual, five, 7, five, 7, 0},
      {"descending", kDuplicateEntries | kSegmentDescending, kCompareAddressAfterEqual, five, 1, five, 2, 1},
      {"whole-record entries", kSegmentDuplicates | kSegmentWholeRecord, kCompareAddressAfterEqual, five, 1, five, 2,
       -1},
      {"linked duplicates have no addresses in their entries", kSegmentDuplicates, kCompareAddressAfterEqual, five, 1,
       five, 2, 0},
      {"always, on a unique key", 0, kCompareAddressAlways, five, 1, five, 2, -1},
      {"not asked", kDuplicateEntries, 0, five, 1, five, 2, 0},
      {"only one side has an address", kDuplicateEntries, kCompareAddressAlways, five, 1, five, {}, 0},
      {"unequal keys do not look at them", 0, kCompareAddressAlways, Int(4, 2), 9, five, 1, -1},
  };
  for (const AddressCase& c : cases) {
    KeySpec spec;
    spec.segments = {Typed(kTypeInteger, 2, c.flags)};
    EXPECT_EQ(CompareKeys(spec, {c.first, c.firstAddress}, {c.second, c.secondAddress}, c.mode), c.expected)
        << c.what;
  }
}

TEST(CompareKeysTest, CountsTheSegmentsMatchedBeforeTheFirstDifference) {
  KeySpec spec;
  spec.segments = {Typed(kTypeInteger, 2, kSegmentMoreSegments), Typed(kTypeString, 3, kSegmentMoreSegments),
                   Typed(kTypeInteger, 2)};
  // The third case below stops at the string: the integers 1 match, "abc" is greater than "abb",
  // and the last integers, 7 and 0, are not reached. That gives +1 with one match.
  const Bytes key = Joined({Int(1, 2), Text("abc", 3), Int(7, 2)});
  struct {
    Bytes other;
    int result;
    int matched;
  } cases[] = {
      {key, 0, 3},
      {Joined({Int(1, 2), Text("abc", 3), Int(8, 2)}), -1, 2},
      {Joined({Int(1, 2), Text("abb", 3), Int(0, 2)}), 1, 1},
      {Joined({Int(2, 2), Text("abc", 3), Int(7, 2)}), -1, 0},
  };
  for (const auto& c : cases) {
    // Starts at a count that CompareKeys cannot give, so a call that leaves it unwritten fails the
    // check.
    int matched = -1;
    EXPECT_EQ(CompareKeys(spec, {key}, {c.other}, 0, &matched), c.result);
    EXPECT_EQ(matched, c.matched);
  }

  // Two equal nulls match both segments of their pair.
  KeySpec nullable = NullableColumnKey(false);
  nullable.segments[1].flags |= kSegmentMoreSegments;
  nullable.segments.push_back(Typed(kTypeString, 2));
  int matched = -1;
  // The indicators are both set, so the walk skips 5 and 9 and goes on at offset 5, after 1 + 4
  // bytes. There "ab" comes before "ac", which gives -1 and leaves the count at 2.
  EXPECT_EQ(CompareKeys(nullable, {Joined({Null(5), Text("ab", 2)})}, {Joined({Null(9), Text("ac", 2)})},
                        kCompareNullsEqual, &matched),
            -1);
  EXPECT_EQ(matched, 2);
}

TEST(CompareKeysTest, WholeRecordKeysCompareAtTheRecordOffsets) {
  KeySpec spec;
  // Segment order decides, not position in the record: the integer at offset 6 is compared before
  // the string at offset 1.
  spec.segments = {Typed(kTypeInteger, 2, kSegmentWholeRecord | kSegmentMoreSegments, 6),
                   Typed(kTypeString, 3, kSegmentWholeRecord, 1)};
  // Offset 0 and 4-5 and 8-9 are outside the key and differ.
  const Bytes first = {'x', 'a', 'b', 'c', 0, 0, 5, 0, 1, 1};
  const Bytes second = {'y', 'a', 'b', 'd', 9, 9, 5, 0, 0, 0};
  const Bytes third = {'z', 'a', 'a', 'a', 0, 0, 6, 0, 0, 0};
  EXPECT_EQ(CompareKeys(spec, {first}, {second}, 0), -1);
  // The integer 5 against 6 settles this, although "abd" is greater than "aaa".
  EXPECT_EQ(CompareKeys(spec, {second}, {third}, 0), -1);
  EXPECT_EQ(CompareKeys(spec, {first}, {Bytes{'q', 'a', 'b', 'c', 7, 7, 5, 0, 7, 7}}, 0), 0);
}

TEST(CompareKeysTest, ImagesShortOfASegmentEndTheKeyBeforeIt) {
  KeySpec spec;
  spec.segments = {Typed(kTypeString, 2, kSegmentMoreSegments), Typed(kTypeString, 2)};
  int matched = -1;
  // The second segment needs bytes 2 and 3 but each image has only 3 bytes, so "x" and "y" are not
  // compared.
  EXPECT_EQ(CompareKeys(spec, {Text("abx", 3)}, {Text("aby", 3)}, 0, &matched), 0);
  EXPECT_EQ(matched, 1);
  // The first segment fits both images and differs, so the short one does not matter.
  EXPECT_EQ(CompareKeys(spec, {Text("abx", 3)}, {Text("acy", 4)}, 0), -1);
  // The walk ends before the first segment, and with no addresses to compare the keys count as
  // equal.
  EXPECT_EQ(CompareKeys(spec, {Bytes{}}, {Text("zz", 2)}, kCompareAddressAlways), 0);
  // The missing second segment does not stop the addresses from deciding: 2 against 1 gives +1.
  EXPECT_EQ(CompareKeys(spec, {Text("ab", 2), 2}, {Text("ab", 2), 1}, kCompareAddressAlways), 1);
}

// A named collation that sees lengths: shorter first, then bytes reversed; it records
// the lengths it was given.
struct LengthFirst {
  size_t lastA = 0, lastB = 0;
  static int compare(const void* context, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    // Casting away const is valid because the object the test passes is not itself const.
    auto* self = const_cast<LengthFirst*>(static_cast<const LengthFirst*>(context));
    self->lastA = aLength;
    self->lastB = bLength;
    if (aLength != bLength) return aLength < bLength ? -1 : 1;
    for (size_t i = 0; i < aLength; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? 1 : -1;
    return 0;
  }
};

TEST(CompareKeysTest, ANamedCollationOrdersAlternateSequenceStrings) {
  LengthFirst collation;
  KeySpec spec;
  // The spec holds a pointer to the collation, which must outlive each comparison made with it.
  spec.named = NamedCollation{&LengthFirst::compare, &collation};
  spec.segments = {Typed(kTypeString, 4, kSegmentAlternateSequence)};
  EXPECT_EQ(CompareKeys(spec, {Text("abcd", 4)}, {Text("abce", 4)}, 0), 1) << "the collation's order, not bytes";
  EXPECT_EQ(collation.lastA, 4u);
  spec.segments = {Typed(kTypeLstring, 6, kSegmentAlternateSequence)};
  // The first length byte says 9, but only 5 bytes follow it in the 6-byte segment. Length 5
  // against 2 puts the first image after the second.
  EXPECT_EQ(CompareKeys(spec, {Joined({{9}, Text("abcde", 5)})}, {Joined({{2}, Text("zz", 5)})}, 0), 1);
  EXPECT_EQ(collation.lastA, 5u) << "a length byte capped at the segment";
  EXPECT_EQ(collation.lastB, 2u);
  spec.segments = {Typed(kTypeZstring, 6, kSegmentAlternateSequence)};
  // The string ends at its zero byte, so the "x" bytes behind it do not count: length 2 comes
  // before length 3.
  EXPECT_EQ(CompareKeys(spec, {Joined({Text("ab", 2), {0, 'x', 'x', 'x'}})}, {Text("abc", 6, 0)}, 0), -1);
  EXPECT_EQ(collation.lastA, 2u);
  EXPECT_EQ(collation.lastB, 3u);
  // Without the flag, and for other types, the usual comparison.
  spec.segments = {Typed(kTypeString, 4)};
  // The same strings gave +1 under the collation, so this sign shows that it was not used.
  EXPECT_EQ(CompareKeys(spec, {Text("abcd", 4)}, {Text("abce", 4)}, 0), -1);
  spec.segments = {Typed(kTypeInteger, 4, kSegmentAlternateSequence)};
  EXPECT_EQ(CompareKeys(spec, {Int(-1, 4)}, {Int(1, 4)}, 0), -1);
}

}  // namespace
}  // namespace clcache::keyseg
