/*
 * Converts between IEEE floats and the Microsoft format by moving bits: the value is copied into
 * an integer, its exponent is rebiased, the sign moves from the top to just below the exponent,
 * and two byte helpers write or read the result lowest byte first.
 */
#include "recmgr/dict/mbf_float.h"

#include <cstring>

namespace {

uint64_t Load(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in[i];
  return v;
}

void Save(uint64_t v, uint8_t* out, int bytes) {
  for (int i = 0; i < bytes; ++i, v >>= 8) out[i] = uint8_t(v);
}

}  // namespace

bool MbfFromSingle(float value, uint8_t out[4]) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t exponent = bits >> 23 & 0xFF;
  if (exponent >= 254) return false;
  if (exponent == 0) {
    std::memset(out, 0, 4);
    return true;
  }
  // 1.0f has IEEE exponent 127, so 129 (0x81) is stored; 254 would become 256, which the byte
  // cannot hold.
  Save(uint64_t(exponent + 2) << 24 | (bits >> 31) << 23 | (bits & 0x7FFFFF), out, 4);
  return true;
}

float MbfToSingle(const uint8_t in[4]) {
  const uint32_t stored = uint32_t(Load(in, 4));
  const uint32_t exponent = stored >> 24;
  // Exponents 1 and 2 would be IEEE's zero or denormal exponents.
  if (exponent <= 2) return 0.0f;
  const uint32_t bits = (stored >> 23 & 1) << 31 | (exponent - 2) << 23 | (stored & 0x7FFFFF);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool MbfFromDouble(double value, uint8_t out[8]) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t exponent = bits >> 52 & 0x7FF;
  if (exponent >= 1150) return false;
  // 894 is 1023 less 129: exponent 895 is stored as 1, while 894 would give 0, the mark of a zero
  // value.
  if (exponent <= 894) {
    std::memset(out, 0, 8);
    return true;
  }
  Save((exponent - 894) << 56 | (bits >> 63) << 55 | (bits & 0xFFFFFFFFFFFFF) << 3, out, 8);
  return true;
}

double MbfToDouble(const uint8_t in[8], bool* inexact) {
  const uint64_t stored = Load(in, 8);
  const uint64_t exponent = stored >> 56;
  if (inexact) *inexact = false;
  if (exponent == 0) return 0.0;
  // The format has 55 mantissa bits and IEEE 52, so the low three are cut off, not rounded.
  if (inexact) *inexact = (stored & 7) != 0;
  const uint64_t bits = (stored >> 55 & 1) << 63 | (exponent + 894) << 52 | (stored >> 3 & 0xFFFFFFFFFFFFF);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
