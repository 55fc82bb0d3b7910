// RecmgrDecimal: the fixed-size decimal in which every packed, zoned, scaled, 8-byte
// and currency value crosses the record-access interface: a two's-complement integer of
// 2 to 16 sixteen-bit words (the highest is the sign word, 0 or 0xFFFF) and a power-of-
// ten scale. Applications get the 38 bytes as they are, so the layout is interface.
//
// Only what the column conversions need: digits in, digits out, negate, rescale and
// decimal text in. A number that does not fit (more than 16 words, a scale above 8191)
// becomes the overflowed zero: word 0 set, scale 0, n 2, both words 0. A decimal that
// breaks the layout (a word count outside 2 to 16, a sign word other than 0 or 0xFFFF)
// is taken as an overflowed one, so caller bytes never index past the words.
//
// Plain functions of their arguments; work copies live on the caller's stack.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecmgrDecimal {
  // 0 overflow flag, 1 scale (signed), 2 word count n, 3 .. 2 + n the integer, low first.
  uint16_t words[19];
};
static_assert(sizeof(RecmgrDecimal) == 38);

inline constexpr uint32_t kDecimalBytes = sizeof(RecmgrDecimal);
inline constexpr uint16_t kDecimalMaxWords = 16;
inline constexpr int32_t kDecimalMaxScale = 8191;
inline constexpr size_t kDecimalTextMax = 256;

// Value of a digit character: its low four bits, capped at 9.
inline uint8_t DecDigitValue(char c) {
  const uint8_t v = uint8_t(c) & 0x0F;
  return v > 9 ? 9 : v;
}

// Builds the decimal from `count` digit characters, most significant first.
void DecFromDigits(RecmgrDecimal* decimal, uint16_t count, int16_t scale, const char* digits);
// The magnitude at `scale` as exactly `width` digits, right-aligned, zero-padded, no
// terminator (digits beyond the width on the left are dropped); 1 when the number had
// no overflow flag, else 0 (then zeros are written).
int32_t DecToDigits(const RecmgrDecimal* decimal, uint16_t width, int16_t scale, char* out);
void DecNegate(RecmgrDecimal* decimal);
// Divides by 10^k truncating toward zero and adds k to the scale.
void DecRescale(RecmgrDecimal* decimal, uint16_t k);
// No overflow flag and a sound layout.
bool DecIsValid(const RecmgrDecimal* decimal);
bool DecIsNegative(const RecmgrDecimal* decimal);
void DecSetOverflow(RecmgrDecimal* decimal);

// A decimal text split into its parts; the digits are positions in the text.
struct NumberTextParts {
  bool negative = false;
  size_t integerStart = 0;
  size_t integerCount = 0;  // leading zeros not counted
  size_t fractionStart = 0;
  size_t fractionCount = 0;  // trailing zeros dropped
  int32_t exponent = 0;
  size_t significant = 0;
};
// 1 when the zero-terminated text is a number, else 0.
int32_t ParseNumberText(const char* text, NumberTextParts* parts);

// Text to decimal within `precision` integer digits and `scale` fraction digits: 0,
// -7 fraction digits dropped, -8 out of range or `size` below 38 (then nothing is
// written), -9 not a number. A refused text leaves the overflowed zero.
int32_t DecFromText(const char* text, RecmgrDecimal* decimal, uint32_t size, int32_t precision, int32_t scale);
