#include "recmgr/multiword_decimal.h"

#include <cstring>

namespace {

constexpr int kScale = 1;
constexpr int kCount = 2;
constexpr int kFirst = 3;

uint16_t& Word(RecmgrDecimal& d, int i) { return d.words[kFirst + i]; }
uint16_t Count(const RecmgrDecimal& d) { return d.words[kCount]; }
uint16_t SignWord(const RecmgrDecimal& d) { return d.words[kFirst + Count(d) - 1]; }

bool SoundLayout(const RecmgrDecimal& d) {
  const uint16_t n = Count(d);
  if (n < 2 || n > kDecimalMaxWords) return false;
  const uint16_t sign = SignWord(d);
  return sign == 0 || sign == 0xFFFF;
}

void SetZero(RecmgrDecimal& d, int16_t scale) {
  std::memset(&d, 0, sizeof d);
  d.words[kScale] = uint16_t(scale);
  d.words[kCount] = 2;
}

void Normalise(RecmgrDecimal& d) {
  const uint16_t sign = SignWord(d);
  uint16_t n = Count(d);
  while (n > 2 && Word(d, n - 1) == sign && Word(d, n - 2) == sign) {
    Word(d, n - 1) = 0;
    --n;
    Word(d, n - 1) = sign;
  }
  d.words[kCount] = n;
}

// Grows a non-negative number whose sign word took a value: a new zero sign word.
bool GrowIfSignChanged(RecmgrDecimal& d) {
  const uint16_t n = Count(d);
  if (Word(d, n - 1) == 0) return true;
  if (n == kDecimalMaxWords) {
    DecSetOverflow(&d);
    return false;
  }
  Word(d, n) = 0;
  d.words[kCount] = uint16_t(n + 1);
  return true;
}

// x = x * m + a for a non-negative x, m at most 10^4, a below 65536.
bool MultiplyAdd(RecmgrDecimal& d, uint32_t m, uint32_t a) {
  uint32_t carry = a;
  const uint16_t n = Count(d);
  for (int i = 0; i < n; ++i) {
    const uint32_t t = uint32_t(Word(d, i)) * m + carry;
    Word(d, i) = uint16_t(t);
    carry = t >> 16;
  }
  return GrowIfSignChanged(d);
}

// x = x / divisor for a non-negative x; answers the remainder. The divisor is a
// constant so that the division by it becomes a multiplication.
template <uint32_t divisor>
uint32_t Divide(RecmgrDecimal& d) {
  uint64_t rest = 0;
  for (int i = Count(d) - 1; i >= 0; --i) {
    const uint64_t t = (rest << 16) | Word(d, i);
    Word(d, i) = uint16_t(t / divisor);
    rest = t % divisor;
  }
  Normalise(d);
  return uint32_t(rest);
}

constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000};

}  // namespace

void DecSetOverflow(RecmgrDecimal* decimal) {
  SetZero(*decimal, 0);
  decimal->words[0] = 1;
}

bool DecIsValid(const RecmgrDecimal* decimal) { return decimal->words[0] == 0 && SoundLayout(*decimal); }

bool DecIsNegative(const RecmgrDecimal* decimal) { return SoundLayout(*decimal) && SignWord(*decimal) == 0xFFFF; }

void DecFromDigits(RecmgrDecimal* decimal, uint16_t count, int16_t scale, const char* digits) {
  RecmgrDecimal& d = *decimal;
  SetZero(d, scale);
  if (scale > kDecimalMaxScale) {
    DecSetOverflow(&d);
    return;
  }
  size_t i = 0;
  while (i < count && DecDigitValue(digits[i]) == 0) ++i;
  if (i == count) return;
  uint32_t v = 0;
  const size_t head = count - i < 9 ? count - i : 9;
  for (size_t k = 0; k < head; ++k) v = v * 10 + DecDigitValue(digits[i++]);
  Word(d, 0) = uint16_t(v);
  if (v >= 65536) {
    Word(d, 1) = uint16_t(v >> 16);
    d.words[kCount] = 3;
  }
  while (i < count) {
    const size_t group = count - i < 4 ? count - i : 4;
    uint32_t g = 0;
    for (size_t k = 0; k < group; ++k) g = g * 10 + DecDigitValue(digits[i++]);
    if (!MultiplyAdd(d, kPow10[group], g)) return;
  }
}

void DecNegate(RecmgrDecimal* decimal) {
  RecmgrDecimal& d = *decimal;
  if (!DecIsValid(&d)) {
    DecSetOverflow(&d);
    return;
  }
  const uint16_t n = Count(d);
  int low = 0;
  while (low < n && Word(d, low) == 0) ++low;
  if (low == n) return;
  if (low == n - 1) {  // the most negative value of its length
    if (n == kDecimalMaxWords) {
      DecSetOverflow(&d);
      return;
    }
    Word(d, n - 1) = 1;
    Word(d, n) = 0;
    d.words[kCount] = uint16_t(n + 1);
    return;
  }
  Word(d, low) = uint16_t(0x10000 - Word(d, low));
  for (int i = low + 1; i < n; ++i) Word(d, i) = uint16_t(~Word(d, i));
  Normalise(d);
}

void DecRescale(RecmgrDecimal* decimal, uint16_t k) {
  RecmgrDecimal& d = *decimal;
  if (!DecIsValid(&d)) {
    DecSetOverflow(&d);
    return;
  }
  const int32_t scale = int16_t(d.words[kScale]) + int32_t(k);
  if (scale > kDecimalMaxScale) {
    DecSetOverflow(&d);
    return;
  }
  const bool negative = SignWord(d) == 0xFFFF;
  if (negative) DecNegate(&d);
  if (!DecIsValid(&d)) return;
  const auto zero = [&d] { return Count(d) == 2 && Word(d, 0) == 0 && Word(d, 1) == 0; };
  for (uint16_t i = 0; i < k / 4 && !zero(); ++i) Divide<10000>(d);
  switch (k % 4) {
    case 1: Divide<10>(d); break;
    case 2: Divide<100>(d); break;
    case 3: Divide<1000>(d); break;
    default: break;
  }
  d.words[kScale] = uint16_t(scale);
  if (negative) DecNegate(&d);
}

int32_t DecToDigits(const RecmgrDecimal* decimal, uint16_t width, int16_t scale, char* out) {
  std::memset(out, '0', width);
  if (!DecIsValid(decimal)) return 0;
  RecmgrDecimal d = *decimal;
  const int32_t own = int16_t(d.words[kScale]);
  int32_t w = width;
  if (scale < own) {
    const int32_t zeros = own - scale < w ? own - scale : w;
    w -= zeros;
  } else if (scale > own) {
    DecRescale(&d, uint16_t(scale - own));
    if (!DecIsValid(&d)) return 0;
  }
  if (SignWord(d) == 0xFFFF) {
    DecNegate(&d);
    if (!DecIsValid(&d)) return 0;
  }
  char* at = out + w;
  while (Count(d) > 3 && at > out) {
    uint32_t rest = Divide<1000000000>(d);
    for (int k = 0; k < 9 && at > out; ++k, rest /= 10) *--at = char('0' + rest % 10);
  }
  if (Count(d) > 3) return 1;  // the width is filled
  uint32_t v = Word(d, 0) | uint32_t(Word(d, 1)) << 16;
  while (v != 0 && at > out) {
    *--at = char('0' + v % 10);
    v /= 10;
  }
  return 1;
}

int32_t ParseNumberText(const char* text, NumberTextParts* parts) {
  enum State { kStart, kZeros, kInteger, kFraction, kExponentMark, kExponent, kTrailing };
  *parts = NumberTextParts{};
  State state = kStart;
  bool digits = false;
  bool exponentMark = false;
  bool exponentDigits = false;
  bool exponentNegative = false;
  size_t lastNonZeroFraction = 0;  // count up to the last non-zero fraction digit
  int32_t exponent = 0;
  size_t i = 0;
  for (; text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (state != kStart) state = kTrailing;
      continue;
    }
    if (state == kTrailing) return 0;
    if (c == '+' || c == '-') {
      if (state == kStart) {
        parts->negative = c == '-';
        state = kZeros;
      } else if (state == kExponentMark && (text[i - 1] == 'e' || text[i - 1] == 'E')) {
        exponentNegative = c == '-';
      } else {
        return 0;
      }
      continue;
    }
    if (c == '.') {
      if (state == kFraction || state == kExponentMark || state == kExponent) return 0;
      state = kFraction;
      parts->fractionStart = i + 1;
      continue;
    }
    if (c == 'e' || c == 'E') {
      if (state == kExponentMark || state == kExponent || !digits) return 0;
      state = kExponentMark;
      exponentMark = true;
      continue;
    }
    if (c < '0' || c > '9') return 0;
    if (state == kExponentMark || state == kExponent) {
      state = kExponent;
      exponentDigits = true;
      if (exponent < 1000000) exponent = exponent * 10 + (c - '0');
      continue;
    }
    digits = true;
    if (state == kFraction) {
      ++parts->fractionCount;
      if (c != '0') lastNonZeroFraction = parts->fractionCount;
      continue;
    }
    if (state != kInteger && c == '0') {
      state = kZeros;
      continue;
    }
    if (state != kInteger) {
      state = kInteger;
      parts->integerStart = i;
    }
    // The rest of the run of integer digits at once.
    size_t end = i + 1;
    while (text[end] >= '0' && text[end] <= '9') ++end;
    parts->integerCount += end - i;
    i = end - 1;
  }
  if (i == 0 || !digits) return 0;
  if (exponentMark && !exponentDigits) return 0;
  parts->fractionCount = lastNonZeroFraction;
  parts->exponent = exponentNegative ? -exponent : exponent;
  parts->significant = parts->integerCount + parts->fractionCount;
  return 1;
}

int32_t DecFromText(const char* text, RecmgrDecimal* decimal, uint32_t size, int32_t precision, int32_t scale) {
  if (size < kDecimalBytes) return -8;
  // A refused text leaves the overflowed zero, never the caller's old bytes.
  DecSetOverflow(decimal);
  if (strnlen(text, kDecimalTextMax + 1) > kDecimalTextMax) return -9;
  NumberTextParts parts;
  if (ParseNumberText(text, &parts) == 0) return -9;
  if (int64_t(parts.integerCount) > precision) return -8;
  if (parts.exponent > precision || -int64_t(parts.exponent) > precision) return -8;
  const size_t kept = parts.fractionCount < size_t(scale > 0 ? scale : 0) ? parts.fractionCount
                                                                           : size_t(scale > 0 ? scale : 0);
  char digits[kDecimalTextMax];
  std::memcpy(digits, text + parts.integerStart, parts.integerCount);
  std::memcpy(digits + parts.integerCount, text + parts.fractionStart, kept);
  const int32_t at = parts.exponent - int32_t(kept);
  if (at > kDecimalMaxScale || at < INT16_MIN) return -8;
  DecFromDigits(decimal, uint16_t(parts.integerCount + kept), int16_t(at), digits);
  if (!DecIsValid(decimal)) return -8;
  if (parts.negative) {
    DecNegate(decimal);
    if (!DecIsValid(decimal)) return -8;
  }
  return parts.fractionCount > kept ? -7 : 0;
}
