/*
 * Checks the null-key functions against small hand-written key images. Two builders make the key
 * layouts and take the null flags as their only argument, and the images lay their values out
 * segment after segment to match. The first test runs a table of images through KeyIsNull; the
 * second asks about null indicators alone, on keys with no null flags set.
 */
#include "clcache/records/keyseg/key_nulls.h"

#include <gtest/gtest.h>

#include "clcache/records/keyseg/testing/key_bytes.h"

namespace clcache::keyseg {
namespace {

using testing::Bytes;
using testing::Typed;

// Two segments: a blank-padded string of 2 (null value blank) and an integer of 2
// (null value 0), the key flags on both.
KeySpec TwoSegments(uint16_t keyFlags) {
  KeySpec spec;
  // The string takes image bytes 0 and 1 and the integer bytes 2 and 3, so {' ', ' ', 0, 1} has a
  // null string and a non-null integer.
  spec.segments = {Typed(kTypeString, 2, uint16_t(keyFlags | kSegmentMoreSegments)), Typed(kTypeInteger, 2, keyFlags)};
  spec.segments[0].nullValue = ' ';
  return spec;
}

// A null-indicator pair over a 2-byte integer, then a string of 1 (null value blank).
KeySpec IndicatorPair(uint16_t keyFlags) {
  KeySpec spec;
  // The indicator is image byte 0, the integer bytes 1 and 2, the string byte 3. In {0, 0, 0, ' '}
  // the integer holds its null value, yet the clear indicator alone decides for the pair, so
  // null-when-all answers false.
  spec.segments = {Typed(kTypeNullIndicator, 1, uint16_t(keyFlags | kSegmentMoreSegments | kSegmentDescending)),
                   Typed(kTypeInteger, 2, uint16_t(keyFlags | kSegmentMoreSegments)), Typed(kTypeString, 1, keyFlags)};
  spec.segments[2].nullValue = ' ';
  return spec;
}

TEST(KeyNullsTest, KeyIsNull) {
  struct {
    const char* what;
    KeySpec spec;
    Bytes key;
    bool null;
  } cases[] = {
      {"every segment null", TwoSegments(kSegmentNullWhenAll), {' ', ' ', 0, 0}, true},
      {"one segment not null", TwoSegments(kSegmentNullWhenAll), {' ', ' ', 0, 1}, false},
      {"the other not null", TwoSegments(kSegmentNullWhenAll), {' ', 'a', 0, 0}, false},
      {"any segment null", TwoSegments(kSegmentNullWhenAny), {'a', 'b', 0, 0}, true},
      {"any, the first null", TwoSegments(kSegmentNullWhenAny), {' ', ' ', 1, 0}, true},
      {"any, none null", TwoSegments(kSegmentNullWhenAny), {' ', 'b', 0, 1}, false},
      {"both flags: any decides", TwoSegments(kSegmentNullWhenAll | kSegmentNullWhenAny), {'a', 'b', 0, 0}, true},
      {"a key without null flags", TwoSegments(0), {' ', ' ', 0, 0}, false},
      {"a set indicator makes its pair null", IndicatorPair(kSegmentNullWhenAll), {1, 7, 7, ' '}, true},
      {"a clear indicator leaves it a value", IndicatorPair(kSegmentNullWhenAll), {0, 0, 0, ' '}, false},
      {"any: a set indicator", IndicatorPair(kSegmentNullWhenAny), {2, 7, 7, 'x'}, true},
      {"any: the string after the pair", IndicatorPair(kSegmentNullWhenAny), {0, 0, 0, ' '}, true},
      {"any: nothing null", IndicatorPair(kSegmentNullWhenAny), {0, 0, 0, 'x'}, false},
      {"a short image is not null", TwoSegments(kSegmentNullWhenAll), {' ', ' ', 0}, false},
      {"any: a short image", TwoSegments(kSegmentNullWhenAny), {'a', 'b', 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyIsNull(c.key, c.spec), c.null) << c.what;
}

TEST(KeyNullsTest, NullIndicatorsOfKeysAndSearchKeys) {
  const KeySpec pair = IndicatorPair(0);
  const KeySpec plain = TwoSegments(0);
  KeySpec untyped = pair;
  untyped.segments[0].flags &= uint16_t(~kSegmentExtendedType);  // 255 is not its type then
  EXPECT_TRUE(KeyHasNullIndicator(pair));
  EXPECT_FALSE(KeyHasNullIndicator(plain));
  EXPECT_FALSE(KeyHasNullIndicator(untyped));

  EXPECT_TRUE(SearchKeyHasNull(Bytes{1, 0, 0, 'a'}, pair));
  // Only the indicator byte counts: the value bytes after it are 1 here and the key still has no
  // null.
  EXPECT_FALSE(SearchKeyHasNull(Bytes{0, 1, 1, 'a'}, pair));
  // An image too short to hold the indicator has no null.
  EXPECT_FALSE(SearchKeyHasNull(Bytes{}, pair));
  EXPECT_FALSE(SearchKeyHasNull(Bytes{1, 1, 1, 1}, plain));
  EXPECT_FALSE(SearchKeyHasNull(Bytes{1, 1, 1, 1}, untyped));
}

}  // namespace
}  // namespace clcache::keyseg
