// The sampled string hash of the string-keyed maps against the rule written out unit
// by unit, and against vq::String::hashCode, which it equals: over lengths on both
// sides of every grouping of the computation and of every sampling step, with units
// across the whole 16-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "classlib/collections/string_hash_map.h"
#include "classlib/string.h"

namespace vq::collections {
namespace {

// h = h * 37 + c[i] for i = 0, step, 2 * step, ... below n; step = (n - 32) / 32 + 1.
uint32_t sampledHash(const std::u16string& text) {
  const int32_t n = static_cast<int32_t>(text.size());
  uint32_t h = 0;
  if (n == 0) return h;
  const int32_t step = (n - 32) / 32 + 1;
  for (int32_t i = 0; i < n; i += step) h = h * 37u + text[static_cast<size_t>(i)];
  return h;
}

std::u16string unitsOf(int32_t length) {
  std::u16string text;
  uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(length);
  for (int32_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    text.push_back(static_cast<char16_t>(state >> 16));
  }
  return text;
}

TEST(StringHashMapHashTest, EqualsTheUnitByUnitRuleAndTheStringHash) {
  const int32_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 28, 31, 32, 33, 63, 64, 65, 66, 67, 95, 96, 97,
                             127, 128, 129, 130, 131, 159, 160, 200, 255, 256, 1000, 1001, 1002, 1003, 4099};
  for (int32_t length : lengths) {
    SCOPED_TRACE(length);
    const std::u16string text = unitsOf(length);
    const uint32_t hash = StringHashMap::hashOf(text.data(), length);
    EXPECT_EQ(hash, sampledHash(text));
    EXPECT_EQ(hash, String(text.c_str(), length).hashCode());
  }
}

TEST(StringHashMapHashTest, TheLargestUnitsWrapAround) {
  const std::u16string text(37, u'\xFFFF');
  EXPECT_EQ(StringHashMap::hashOf(text.data(), 37), sampledHash(text));
}

}  // namespace
}  // namespace vq::collections
