#include <gtest/gtest.h>

#include <cstdint>

#include "recmgr/rova_api.h"

namespace {

struct Words {
  uint16_t w[4];
  explicit Words(int64_t value) {
    uint64_t bits = uint64_t(value);
    for (int i = 0; i < 4; ++i) w[i] = uint16_t(bits >> (16 * i));
  }
  int64_t value() const {
    return int64_t(uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32 | uint64_t(w[3]) << 48);
  }
};

TEST(RovaIntPower10, ScalesOrFailsLeavingTheWords) {
  struct Case {
    int64_t value;
    int32_t power;
    uint16_t answer;
    int64_t result;
  };
  const Case cases[] = {
      {1, 18, 1, 1000000000000000000},
      {1, 19, 0, 1},
      {5, -1, 0, 5},
      {-25, -1, 1, -2},
      {12345, 0, 1, 12345},
      {-1, 19, 0, -1},                        // below the 64-bit range from a negative start
      {int64_t(1) << 62, 2, 0, int64_t(1) << 62},
      {-1, 18, 1, -1000000000000000000},
      {123456, -3, 1, 123},
      {0, 1000000, 1, 0},
      {0, INT32_MIN, 1, 0},
      {7, INT32_MAX, 0, 7},
      {INT64_MIN, -18, 1, -9},
      {INT64_MIN, -19, 0, INT64_MIN},
  };
  for (const Case& c : cases) {
    Words words(c.value);
    EXPECT_EQ(RovaIntPower10(&words.w[0], &words.w[1], &words.w[2], &words.w[3], c.power), c.answer)
        << c.value << " " << c.power;
    EXPECT_EQ(words.value(), c.result) << c.value << " " << c.power;
  }
}

TEST(RovaIntPower10, NullWordsAnswerFailure) {
  uint16_t w = 1;
  EXPECT_EQ(RovaIntPower10(nullptr, &w, &w, &w, 1), 0);
  EXPECT_EQ(RovaIntPower10(&w, &w, &w, nullptr, 1), 0);
  EXPECT_EQ(w, 1);
}

}  // namespace
