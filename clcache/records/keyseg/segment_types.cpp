#include "clcache/records/keyseg/segment_types.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace clcache::keyseg {
namespace {

static_assert(std::endian::native == std::endian::little, "values are read as stored, little-endian");

// No sign byte: the value is read as positive.
constexpr size_t kNoSignByte = SIZE_MAX;

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int CompareRaw(const uint8_t* a, const uint8_t* b, size_t n) { return Order(std::memcmp(a, b, n), 0); }

int CompareUnsigned(const uint8_t* a, const uint8_t* b, size_t n) {
  switch (n) {
    case 1: return Order(a[0], b[0]);
    case 2: return Order(Load<uint16_t>(a), Load<uint16_t>(b));
    case 4: return Order(Load<uint32_t>(a), Load<uint32_t>(b));
    case 8: return Order(Load<uint64_t>(a), Load<uint64_t>(b));
    default:
      for (size_t i = n; i-- > 0;) {
        if (a[i] != b[i]) return Order(a[i], b[i]);
      }
      return 0;
  }
}

int CompareSigned(const uint8_t* a, const uint8_t* b, size_t n) {
  switch (n) {
    case 1: return Order(Load<int8_t>(a), Load<int8_t>(b));
    case 2: return Order(Load<int16_t>(a), Load<int16_t>(b));
    case 4: return Order(Load<int32_t>(a), Load<int32_t>(b));
    case 8: return Order(Load<int64_t>(a), Load<int64_t>(b));
    default: {
      // The top byte carries the sign; the lower ones count unsigned.
      int c = Order(Load<int8_t>(a + n - 1), Load<int8_t>(b + n - 1));
      return c != 0 ? c : CompareUnsigned(a, b, n - 1);
    }
  }
}

// Through a collating table: the first differing weights decide. Equal bytes weigh
// the same, so equal words are passed over unweighed.
int CompareWeighted(const uint8_t* a, const uint8_t* b, size_t n, const CollatingTable& weight) {
  size_t i = 0;
  while (i + 8 <= n && Load<uint64_t>(a + i) == Load<uint64_t>(b + i)) i += 8;
  for (; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const uint8_t x = weight[a[i]];
    const uint8_t y = weight[b[i]];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c; }

// Lower() of the eight bytes of a word at once. For a byte below 0x80, adding
// 0x80 - 'A' sets its high bit when it is at least 'A', adding 0x80 - 'Z' - 1 when it
// is beyond 'Z'; neither sum carries into the next byte.
uint64_t LowerWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x80 * kOnes;
  const uint64_t low7 = word & ~kHigh;
  const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
  const uint64_t beyondZ = low7 + (0x80 - 'Z' - 1) * kOnes;
  const uint64_t capital = atLeastA & ~beyondZ & ~word & kHigh;
  return word | (capital >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// Folded words in order; byte-swapped, a word's first byte is its most significant.
int CompareWords(uint64_t x, uint64_t y) {
  if (x == y) return 0;
  return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
}

// Folded byte strings, a word at a time. On 16-byte keys a branch on which word
// differs cost more than the folding (about 5 against 3.3 times memcmp), so of each pair
// of words the deciding one is chosen by a mask.
int CompareFolded(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint64_t x0 = LowerWord(Load<uint64_t>(a + i));
    const uint64_t y0 = LowerWord(Load<uint64_t>(b + i));
    const uint64_t x1 = LowerWord(Load<uint64_t>(a + i + 8));
    const uint64_t y1 = LowerWord(Load<uint64_t>(b + i + 8));
    const uint64_t first = uint64_t(0) - uint64_t(x0 != y0);
    if (int c = CompareWords((x0 & first) | (x1 & ~first), (y0 & first) | (y1 & ~first))) return c;
  }
  for (; i + 8 <= n; i += 8) {
    if (int c = CompareWords(LowerWord(Load<uint64_t>(a + i)), LowerWord(Load<uint64_t>(b + i)))) return c;
  }
  for (; i < n; ++i) {
    const uint8_t x = Lower(a[i]);
    const uint8_t y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Byte strings: through the collating sequence, else folded, else as they are.
int CompareString(const uint8_t* a, const uint8_t* b, size_t n, uint16_t flags, const CollatingTable* sequence) {
  if ((flags & kSegmentAlternateSequence) && sequence != nullptr) return CompareWeighted(a, b, n, *sequence);
  if (flags & kSegmentCaseInsensitive) return CompareFolded(a, b, n);
  return CompareRaw(a, b, n);
}

// Sign and magnitude (floats): the sign bit is bit 7 of `signByte`.
int CompareSignMagnitude(const uint8_t* a, const uint8_t* b, size_t n, size_t signByte) {
  bool negativeA = signByte != kNoSignByte && (a[signByte] & 0x80) != 0;
  bool negativeB = signByte != kNoSignByte && (b[signByte] & 0x80) != 0;
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  int c = CompareUnsigned(a, b, n);
  return negativeA ? -c : c;
}

// A sign byte read as a code whose order decides between equal digits.
struct SignCode {
  int code;
  bool negative;
};

// Packed decimals: the sign nibble's bit 1 set inverts bits 0 and 1 (F reads as C,
// E as D); then bit 0 means negative.
SignCode NibbleSign(uint8_t code) {
  if (code & 0x02) code ^= 0x03;
  return {code, (code & 0x01) != 0};
}

// Zoned decimals' overpunched last byte as a packed sign: the digit in the high
// nibble, 0x0C positive, 0x0D negative.
uint8_t TranslateNumericSign(uint8_t c) {
  if (c == '-' || c == '}') return 0x0D;
  if (c >= '1' && c <= '9') return uint8_t((c - '0') << 4 | 0x0C);
  if (c >= 'A' && c <= 'I') return uint8_t((c - 'A' + 1) << 4 | 0x0C);
  if (c >= 'J' && c <= 'R') return uint8_t((c - 'J' + 1) << 4 | 0x0D);
  return 0x0C;
}

// The character sign rule, coded as TranslateNumericSign codes.
SignCode CharacterSign(uint8_t c) {
  if (c >= '1' && c <= '9') return {(c - '0') << 4 | 0x0C, false};
  if (c >= 0x40 && c <= 'I') return {(c - 0x40) << 4 | 0x0D, true};
  if (c >= 'p' && c <= 'y') return {(c - 'p') << 4 | 0x0D, true};
  return {0x0C, false};
}

SignCode TrailingSign(uint8_t type, uint8_t last) {
  switch (type) {
    case kTypeNumeric: return NibbleSign(TranslateNumericSign(last));
    case kTypeNumericSts: return {last, last == '-'};
    case kTypeNumericSa:
    case kTypeTrailingOverpunch: return CharacterSign(last);
    default: return NibbleSign(last);  // decimal, money
  }
}

int CompareTrailingSign(const uint8_t* a, const uint8_t* b, size_t n, uint8_t type) {
  SignCode x = TrailingSign(type, a[n - 1]);
  SignCode y = TrailingSign(type, b[n - 1]);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int c = CompareRaw(a, b, n - 1);
  if (c == 0) c = Order(x.code, y.code);
  return x.negative ? -c : c;
}

int CompareLeadingSign(const uint8_t* a, const uint8_t* b, size_t n, uint8_t type) {
  auto sign = [type](uint8_t first) {
    return type == kTypeLeadingSign ? SignCode{first, first == '-'} : CharacterSign(first);
  };
  SignCode x = sign(a[0]);
  SignCode y = sign(b[0]);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int c = x.code == y.code ? CompareRaw(a + 1, b + 1, n - 1) : Order(x.code, y.code);
  return x.negative ? -c : c;
}

// Strings of their own lengths: the common part, then the shorter is less.
int CompareLengths(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB, uint16_t flags,
                   const CollatingTable* sequence) {
  int c = CompareString(a, b, std::min(lengthA, lengthB), flags, sequence);
  return c != 0 ? c : Order(lengthA, lengthB);
}

size_t ZeroTerminatedLength(const uint8_t* p, size_t n) {
  const void* zero = std::memchr(p, 0, n);
  return zero ? size_t(static_cast<const uint8_t*>(zero) - p) : n;
}

uint16_t Unit(const uint8_t* p, size_t i) { return uint16_t(p[2 * i] | p[2 * i + 1] << 8); }

uint16_t LowerUnit(uint16_t u) { return (u >= 'A' && u <= 'Z') ? uint16_t(u + ('a' - 'A')) : u; }

// 16-bit character strings of `units` units each.
int CompareUnits(const uint8_t* a, const uint8_t* b, size_t units, bool fold) {
  for (size_t i = 0; i < units; ++i) {
    uint16_t x = Unit(a, i);
    uint16_t y = Unit(b, i);
    if (x == y) continue;
    if (fold) {
      x = LowerUnit(x);
      y = LowerUnit(y);
      if (x == y) continue;
    }
    return Order(x, y);
  }
  return 0;
}

size_t ZeroTerminatedUnits(const uint8_t* p, size_t units) {
  size_t i = 0;
  while (i < units && Unit(p, i) != 0) ++i;
  return i;
}

// Identifiers order as their text form reads: the 32-bit and the two 16-bit fields
// as numbers, then the last eight bytes in order.
int CompareGuid(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n != 16) return CompareRaw(a, b, n);
  if (int c = Order(Load<uint32_t>(a), Load<uint32_t>(b))) return c;
  if (int c = Order(Load<uint16_t>(a + 4), Load<uint16_t>(b + 4))) return c;
  if (int c = Order(Load<uint16_t>(a + 6), Load<uint16_t>(b + 6))) return c;
  return CompareRaw(a + 8, b + 8, 8);
}

// Byte `i` of the absolute value of the little-endian integer `p`: a negative value's
// two's complement is 0 below its lowest non-zero byte `lowest`, the negated byte
// there and the inverted bytes above.
uint8_t MagnitudeByte(const uint8_t* p, size_t i, bool negative, size_t lowest) {
  if (!negative) return p[i];
  if (i < lowest) return 0;
  if (i == lowest) return uint8_t(-p[i]);
  return uint8_t(~p[i]);
}

size_t LowestNonZero(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == 0) ++i;
  return i;
}

// Integers by absolute value, at any width.
int CompareMagnitude(const uint8_t* a, const uint8_t* b, size_t n) {
  bool negativeA = (a[n - 1] & 0x80) != 0;
  bool negativeB = (b[n - 1] & 0x80) != 0;
  size_t lowestA = LowestNonZero(a, n);
  size_t lowestB = LowestNonZero(b, n);
  for (size_t i = n; i-- > 0;) {
    uint8_t x = MagnitudeByte(a, i, negativeA, lowestA);
    uint8_t y = MagnitudeByte(b, i, negativeB, lowestB);
    if (x != y) return Order(x, y);
  }
  return 0;
}

}  // namespace

std::optional<int> CompareNamedValues(const KeySegment& segment, const uint8_t* a, const uint8_t* b,
                                      const NamedCollation& collation) {
  const size_t n = segment.length;
  const void* context = collation.context;
  switch (segment.comparedType()) {
    case kTypeString:
    case kTypeLogical:
      return collation.compare(context, a, n, b, n);
    case kTypeLstring:
      if (n == 0) return 0;
      return collation.compare(context, a + 1, std::min<size_t>(a[0], n - 1), b + 1, std::min<size_t>(b[0], n - 1));
    case kTypeZstring:
      return collation.compare(context, a, ZeroTerminatedLength(a, n), b, ZeroTerminatedLength(b, n));
    default:
      return std::nullopt;
  }
}

int CompareSegmentValues(const KeySegment& segment, const uint8_t* a, const uint8_t* b,
                         const CollatingTable* sequence) {
  const size_t n = segment.length;
  if (n == 0) return 0;
  const uint8_t type = segment.comparedType();
  switch (type) {
    case kTypeString:
    case kTypeLogical:
      return CompareString(a, b, n, segment.flags, sequence);
    case kTypeInteger:
    case kTypeCurrency:
      return CompareSigned(a, b, n);
    case kTypeFloat:
      return CompareSignMagnitude(a, b, n, n - 1);
    case kTypeBfloat:
      return CompareSignMagnitude(a, b, n, n >= 2 ? n - 2 : kNoSignByte);
    case kTypeDate:
    case kTypeTime:
    case kTypeUnsignedBinary:
    case kTypeTimestamp:
      return CompareUnsigned(a, b, n);
    case kTypeDecimal:
    case kTypeMoney:
    case kTypeNumeric:
    case kTypeNumericSts:
    case kTypeNumericSa:
    case kTypeTrailingOverpunch:
      return CompareTrailingSign(a, b, n, type);
    case kTypeLeadingOverpunch:
    case kTypeLeadingSign:
      return CompareLeadingSign(a, b, n, type);
    case kTypeLstring:
      return CompareLengths(a + 1, std::min<size_t>(a[0], n - 1), b + 1, std::min<size_t>(b[0], n - 1),
                            segment.flags, sequence);
    case kTypeZstring:
      return CompareLengths(a, ZeroTerminatedLength(a, n), b, ZeroTerminatedLength(b, n), segment.flags, sequence);
    case kTypeAutoincrement:
      return CompareMagnitude(a, b, n);
    case kTypeWideString:
      return CompareUnits(a, b, n / 2, (segment.flags & kSegmentCaseInsensitive) != 0);
    case kTypeWideZstring: {
      const bool fold = (segment.flags & kSegmentCaseInsensitive) != 0;
      size_t unitsA = ZeroTerminatedUnits(a, n / 2);
      size_t unitsB = ZeroTerminatedUnits(b, n / 2);
      int c = CompareUnits(a, b, std::min(unitsA, unitsB), fold);
      return c != 0 ? c : Order(unitsA, unitsB);
    }
    case kTypeGuid:
      return CompareGuid(a, b, n);
    default:
      return 0;  // no comparison
  }
}

bool TypeIsComparable(uint8_t type) {
  switch (type) {
    case kTypeNote:
    case kTypeLvar:
    case kTypeBit:
    case kTypeBlob:
    case 22:
    case 23:
    case 24:
    case kTypeDatetime:
      return false;
    default:
      return type < 32 || type == kTypeNullIndicator;
  }
}

}  // namespace clcache::keyseg
