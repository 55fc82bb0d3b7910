/*
 * Implements signed big integers as a sign flag and a magnitude of 64-bit words, lowest first,
 * with the length counted in bytes. The helpers on bare word arrays know nothing of signs or
 * ownership. An arithmetic method trims its operands to their significant words, has a helper fill
 * a fresh array, installs that with adopt and calls normalise. As the old words live until adopt,
 * an operand may be the object itself, as when pow squares its result. normalise leaves a non-zero
 * top byte and an unsigned zero, but setLength can put zero bytes on top again, so the operations
 * trim for themselves.
 */
#include "classlib/math/big_integer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "classlib/exception.h"
#include "classlib/exceptions.h"
#include "classlib/math/big_decimal.h"

// assign and setLength copy and clear bytes directly over the words, and divide copies words into
// 32-bit digits. Both need the lowest byte of a word to come first.
static_assert(std::endian::native == std::endian::little,
              "the byte view of the magnitude assumes little-endian words");

namespace vq {

// vq::Number's conversions to the big numbers.
math::BigInteger Number::toBigInteger() const { return math::BigInteger(longValue()); }
// Goes through the double constructor, so digits past the sixth of the fraction are rounded away.
// BigInteger and BigDecimal override this and keep their exact value.
math::BigDecimal Number::toBigDecimal() const { return math::BigDecimal(doubleValue()); }

}  // namespace vq

namespace vq::math {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// The margin of 8 lets (n + 7) / 8 words, and that count times 8, be computed in int32_t without
// overflow.
constexpr int32_t kMaxBytes = std::numeric_limits<int32_t>::max() - 8;

[[noreturn]] void throwFormat() { throw Exception(String(u"Number Format Exception")); }

void checkRadix(int32_t radix) {
  // Ten digits and 26 letters give 36 as the highest radix.
  if (radix < 2 || radix > 36) throwFormat();
}

// n = (hi * 2^64 + lo); answers n / d and leaves n % d in *rem. Needs hi < d.
inline u64 div128(u64 hi, u64 lo, u64 d, u64* rem) {
#if defined(__x86_64__)
  u64 q, r;
  // divq divides rdx:rax and raises a divide error when the quotient needs more than 64 bits; hi <
  // d rules that out.
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  *rem = static_cast<u64>(n % d);
  return static_cast<u64>(n / d);
#endif
}

// Significant words of a word array.
int32_t trimmed(const u64* w, int32_t n) {
  while (n > 0 && w[n - 1] == 0) --n;
  return n;
}

// Both lengths are trimmed first, so zero words on top do not count and the longer array is the
// larger. Equal lengths are decided at the highest word that differs.
int32_t magCompare(const u64* a, int32_t na, const u64* b, int32_t nb) {
  na = trimmed(a, na);
  nb = trimmed(b, nb);
  if (na != nb) return na < nb ? -1 : 1;
  for (int32_t i = na - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// out[0..max(na,nb)] = a + b; out has room for max(na, nb) + 1 words.
void magAdd(const u64* a, int32_t na, const u64* b, int32_t nb, u64* out) {
  // With the longer operand in a, one loop covers all words and b reads as zero past its end.
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  u64 carry = 0;
  for (int32_t i = 0; i < na; ++i) {
    const u128 s = static_cast<u128>(a[i]) + (i < nb ? b[i] : 0) + carry;
    out[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  // Written even when the carry is 0; the caller's normalise removes the empty top word.
  out[na] = carry;
}

// out[0..na) = a - b, with a >= b.
void magSub(const u64* a, int32_t na, const u64* b, int32_t nb, u64* out) {
  u64 borrow = 0;
  for (int32_t i = 0; i < na; ++i) {
    const u64 bi = i < nb ? b[i] : 0;
    const u64 d = a[i] - bi - borrow;
    // With equal words a pending borrow still has to travel on: 5 - 5 - 1 wraps to 2^64 - 1 and
    // borrows again. As a >= b, nothing is left to borrow at the end.
    borrow = (a[i] < bi || (a[i] == bi && borrow)) ? 1 : 0;
    out[i] = d;
  }
}

// out[0..na+nb) = a * b (schoolbook, a word at a time); out is zeroed here.
void magMul(const u64* a, int32_t na, const u64* b, int32_t nb, u64* out) {
  // The result is built up in out while a and b are still being read, so out must not overlap
  // either of them.
  std::memset(out, 0, sizeof(u64) * static_cast<size_t>(na + nb));
  for (int32_t i = 0; i < na; ++i) {
    const u64 ai = a[i];
    if (ai == 0) continue;
    u64 carry = 0;
    for (int32_t j = 0; j < nb; ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
      const u128 t = static_cast<u128>(ai) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    // Earlier rows reached no further than out[i + nb - 1], so this word is still zero and can be
    // set instead of added to.
    out[i + nb] = carry;
  }
}

// w[0..n) = w * m + add; answers the carry out.
u64 magMulSmallAdd(u64* w, int32_t n, u64 m, u64 add) {
  u64 carry = add;
  for (int32_t i = 0; i < n; ++i) {
    const u128 t = static_cast<u128>(w[i]) * m + carry;
    w[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return carry;
}

// w[0..n) /= d in place; answers the remainder.
u64 magDivSmall(u64* w, int32_t n, u64 d) {
  u64 rem = 0;
  // Works from the highest word down. The remainder starts at 0 and stays below d, which is the
  // condition div128 needs.
  for (int32_t i = n - 1; i >= 0; --i) w[i] = div128(rem, w[i], d, &rem);
  return rem;
}

// Long division on 32-bit digits (Knuth, algorithm D). u has m digits, v has n >= 2
// digits with v[n-1] != 0, m >= n. q receives m - n + 1 digits, r n digits.
void knuthDivide(const uint32_t* u, int32_t m, const uint32_t* v, int32_t n, uint32_t* q, uint32_t* r) {
  constexpr u64 b = 1ull << 32;
  // Shifting both numbers left by s sets the top bit of the divisor, which keeps the quotient
  // digits guessed below close to the true ones. The quotient is unaffected, and the remainder is
  // shifted back at the end.
  const int s = std::countl_zero(v[n - 1]);
  std::vector<uint32_t> vn(static_cast<size_t>(n));
  std::vector<uint32_t> un(static_cast<size_t>(m) + 1);
  for (int32_t i = n - 1; i > 0; --i) {
    // The pair is widened to 64 bits so that s = 0 is a shift by 32, still defined, and yields
    // v[i] unchanged.
    vn[i] = static_cast<uint32_t>(((static_cast<u64>(v[i]) << 32) | v[i - 1]) >> (32 - s));
  }
  vn[0] = v[0] << s;
  // The bits shifted out of the top digit need one extra digit, hence the m + 1 digits of un.
  un[m] = static_cast<uint32_t>(static_cast<u64>(u[m - 1]) >> (32 - s));
  for (int32_t i = m - 1; i > 0; --i) {
    un[i] = static_cast<uint32_t>(((static_cast<u64>(u[i]) << 32) | u[i - 1]) >> (32 - s));
  }
  un[0] = u[0] << s;

  for (int32_t j = m - n; j >= 0; --j) {
    const u64 top = (static_cast<u64>(un[j + n]) << 32) | un[j + n - 1];
    // Guesses a quotient digit from the top two digits of the running remainder and the top digit
    // of the divisor. The guess can be too large but not too small.
    u64 qhat = top / vn[n - 1];
    u64 rhat = top % vn[n - 1];
    // The next divisor digit corrects most guesses that are too large. Once rhat reaches 2^32 the
    // test could no longer succeed, and rhat << 32 would overflow, so the loop stops there.
    while (qhat >= b || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= b) break;
    }
    // un[j..j+n] -= qhat * vn.
    int64_t t = 0;
    u64 k = 0;
    for (int32_t i = 0; i < n; ++i) {
      const u64 p = qhat * vn[i];
      t = static_cast<int64_t>(un[i + j]) - static_cast<int64_t>(k) - static_cast<int64_t>(p & 0xFFFFFFFFu);
      un[i + j] = static_cast<uint32_t>(t);
      // t >> 32 is zero or negative, so subtracting it adds the borrow to the high half of the
      // product for the next digit.
      k = (p >> 32) - static_cast<u64>(t >> 32);
    }
    t = static_cast<int64_t>(un[j + n]) - static_cast<int64_t>(k);
    un[j + n] = static_cast<uint32_t>(t);
    q[j] = static_cast<uint32_t>(qhat);
    if (t < 0) {  // qhat was one too large: add the divisor back.
      --q[j];
      u64 c = 0;
      for (int32_t i = 0; i < n; ++i) {
        const u64 sum = static_cast<u64>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint32_t>(sum);
        c = sum >> 32;
      }
      // The carry out of this digit is dropped on purpose: it cancels the borrow that made t
      // negative.
      un[j + n] = static_cast<uint32_t>(un[j + n] + c);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // What remains in the low digits of un is the remainder times 2^s; each digit takes its upper
    // bits from the one above.
    r[i] = static_cast<uint32_t>(((static_cast<u64>(un[i + 1]) << 32) | un[i]) >> s);
  }
}

int digitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // Above any allowed radix, so the single test digit >= radix also refuses characters that are no
  // digits at all.
  return 99;
}

// The largest power of the radix that fits in a word, and its exponent.
void chunkOf(int32_t radix, u64* power, int* digits) {
  u64 p = static_cast<u64>(radix);
  int k = 1;
  // Tested by division before multiplying, so p cannot overflow. Radix 10 ends at 10^19 with 19
  // digits; radix 16 ends at 16^15, because 16^16 is 2^64 and no longer fits.
  while (p <= std::numeric_limits<u64>::max() / static_cast<u64>(radix)) {
    p *= static_cast<u64>(radix);
    ++k;
  }
  *power = p;
  *digits = k;
}

// The parentheses zero the words. Callers that fill only part of the array rely on that for the
// bytes above.
u64* allocWords(int32_t n) { return n > 0 ? new u64[static_cast<size_t>(n)]() : nullptr; }

}  // namespace

const BigInteger BigInteger::ZERO;
const BigInteger BigInteger::ONE(1);

BigInteger::BigInteger(const BigInteger& other) : Number(other) { assign(other); }

BigInteger::BigInteger(BigInteger&& other) noexcept
    : Number(other),
      m_negative(other.m_negative),
      m_length(other.m_length),
      m_capacity(other.m_capacity),
      m_words(other.m_words) {
  // The source becomes a zero without storage, so its destructor does not free the words taken
  // over here.
  other.m_negative = false;
  other.m_length = other.m_capacity = 0;
  other.m_words = nullptr;
}

BigInteger::BigInteger(int32_t value) { assign(value); }

BigInteger::BigInteger(uint32_t value) : BigInteger(value, 0u) {}

BigInteger::BigInteger(int64_t value) {
  // Negated as unsigned, so the lowest int64_t gives 2^63 without signed overflow.
  const u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
  adopt(allocWords(1), 1, 1, value < 0);
  m_words[0] = magnitude;
  normalise();
}

BigInteger::BigInteger(uint32_t low, uint32_t high) {
  adopt(allocWords(1), 1, 1, false);
  m_words[0] = (static_cast<u64>(high) << 32) | low;
  normalise();
}

BigInteger::BigInteger(const String& text, int32_t radix) {
  checkRadix(radix);
  const int32_t length = text.getLength();
  const char16_t* chars = length > 0 ? text.getData() : nullptr;
  int32_t start = 0;
  bool negative = false;
  for (int32_t i = 0; i < length; ++i) {
    // A minus counts only as the first character. The scan ends there, and a second minus is
    // refused later by the digit test.
    if (chars[i] == u'-') {
      if (i != 0) throwFormat();
      negative = true;
      start = 1;
      break;
    }
  }
  int32_t first = start;
  while (first < length && chars[first] == u'0') ++first;
  if (first == length) {
    if (first == start) throwFormat();  // no digit at all
    return;                             // zeros only: zero, never negative
  }
  // All digits are checked before storage is allocated, so the conversion below needs no error
  // path.
  for (int32_t i = first; i < length; ++i) {
    if (digitValue(chars[i]) >= radix) throwFormat();
  }
  u64 power;
  int digits;
  chunkOf(radix, &power, &digits);
  const int32_t count = length - first;
  // Bits needed: count * log2(radix) <= count * 6.
  const int32_t words = static_cast<int32_t>((static_cast<int64_t>(count) * 6) / 64 + 2);
  adopt(allocWords(words), words, 0, negative);
  int32_t used = 0;
  int32_t i = first;
  // The short group comes first so that the others are full: 20 decimal digits split into 1 and
  // 19.
  int32_t group = count % digits;
  if (group == 0) group = digits;
  while (i < length) {
    u64 value = 0;
    u64 scale = 1;
    for (int32_t k = 0; k < group; ++k, ++i) {
      value = value * static_cast<u64>(radix) + static_cast<u64>(digitValue(chars[i]));
      scale *= static_cast<u64>(radix);
    }
    // Shifts the number up by the group's digits and adds the group. With used = 0 the loop inside
    // does nothing and the value comes back as carry, which becomes the first word.
    const u64 carry = magMulSmallAdd(m_words, used, scale, value);
    if (carry != 0) m_words[used++] = carry;
    group = digits;
  }
  m_length = used * 8;
  normalise();
}

BigInteger::~BigInteger() { delete[] m_words; }

BigInteger& BigInteger::operator=(const BigInteger& other) {
  assign(other);
  return *this;
}

BigInteger& BigInteger::operator=(BigInteger&& other) noexcept {
  if (this != &other) {
    delete[] m_words;
    m_negative = other.m_negative;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    m_words = other.m_words;
    other.m_negative = false;
    other.m_length = other.m_capacity = 0;
    other.m_words = nullptr;
  }
  return *this;
}

// Takes ownership of words, which must come from new[] or be null, and frees the old array.
// Anything still needed from the old words has to be read before the call. The counts are in
// words, the members in bytes.
void BigInteger::adopt(u64* words, int32_t capacityWords, int32_t usedWords, bool negative) {
  delete[] m_words;
  m_words = words;
  m_capacity = capacityWords * 8;
  m_length = usedWords * 8;
  m_negative = negative;
}

void BigInteger::growWords(int32_t words) {
  if (words * 8 <= m_capacity) return;
  u64* fresh = allocWords(words);
  // The whole capacity is copied, not just the length, and the added words are zero, so the value
  // does not change.
  if (m_words != nullptr) std::memcpy(fresh, m_words, static_cast<size_t>(m_capacity));
  delete[] m_words;
  m_words = fresh;
  m_capacity = words * 8;
}

void BigInteger::normalise() {
  const uint8_t* bytes = getBytes();
  while (m_length > 0 && bytes[m_length - 1] == 0) --m_length;
  // Zero has length 0 and no sign. For other values the length ends at the top non-zero byte: 256
  // has length 2.
  if (m_length == 0) m_negative = false;
}

bool BigInteger::isZero() const { return trimmed(m_words, wordCount()) == 0; }

int32_t BigInteger::compareTo(const Object* other) const {
  if (other == this) return 0;
  return compare(asNumber(other).toBigInteger());
}

String BigInteger::toString() const { return toString(10); }

int64_t BigInteger::longValue() const {
  const u64 low = m_length > 0 ? m_words[0] : 0;
  // The low 64 bits in two's complement; a value outside the int64_t range wraps.
  return static_cast<int64_t>(m_negative ? 0 - low : low);
}

double BigInteger::doubleValue() const {
  const int32_t n = trimmed(m_words, wordCount());
  if (n == 0) return 0.0;
  const int top = 64 - std::countl_zero(m_words[n - 1]);
  const int64_t bits = static_cast<int64_t>(n - 1) * 64 + top;
  double result;
  if (bits <= 64) {
    result = static_cast<double>(m_words[0]);
  } else {
    // The top 64 bits, with a sticky last bit for anything below, round once exactly
    // as the whole value would.
    const int64_t shift = bits - 64;
    const int32_t word = static_cast<int32_t>(shift / 64);
    const int bit = static_cast<int>(shift % 64);
    // A 70-bit value has shift 6: 58 bits come from word 0 and the top 6 from word 1. When bit is
    // 0 the second part is left out, since a shift by 64 is undefined.
    u64 head = m_words[word] >> bit;
    if (bit != 0 && word + 1 < n) head |= m_words[word + 1] << (64 - bit);
    bool sticky = bit != 0 && (m_words[word] << (64 - bit)) != 0;
    for (int32_t i = 0; i < word && !sticky; ++i) sticky = m_words[i] != 0;
    if (sticky) head |= 1;
    // head has its top bit set, so a shift above 2000 is far past the double range. Answering
    // infinity directly also keeps the cast of shift to int within range.
    result = shift > 2000 ? std::numeric_limits<double>::infinity()
                          : std::ldexp(static_cast<double>(head), static_cast<int>(shift));
  }
  return m_negative ? -result : result;
}

BigInteger BigInteger::toBigInteger() const { return *this; }

BigDecimal BigInteger::toBigDecimal() const { return BigDecimal(*this, 0); }

int32_t BigInteger::getByteLength() const { return m_length; }

void BigInteger::assign(int32_t value) {
  const u64 magnitude = value < 0 ? 0 - static_cast<u64>(static_cast<int64_t>(value)) : static_cast<u64>(value);
  if (m_capacity < 8) growWords(1);
  // Existing storage is reused, so all of it is cleared: bytes beyond the length must read as zero
  // if setLength later exposes them.
  std::memset(m_words, 0, static_cast<size_t>(m_capacity));
  m_words[0] = magnitude;
  m_length = 8;
  m_negative = value < 0;
  normalise();
}

void BigInteger::assign(const uint8_t* bytes, int32_t length, bool negative) {
  // A null pointer or a negative length gives zero.
  if (length < 0 || bytes == nullptr) length = 0;
  if (length > kMaxBytes) throw std::bad_alloc();
  const int32_t words = (length + 7) / 8;
  u64* fresh = allocWords(words);
  // Copied before adopt frees the old words, so bytes may point into this very number.
  if (length > 0) std::memcpy(fresh, bytes, static_cast<size_t>(length));
  adopt(fresh, words, 0, negative);
  m_length = length;
  normalise();
}

void BigInteger::assign(const BigInteger& other) {
  if (&other == this) return;
  const int32_t words = other.wordCount();
  u64* fresh = allocWords(words);
  if (words > 0) std::memcpy(fresh, other.m_words, static_cast<size_t>(words) * 8);
  adopt(fresh, words, 0, other.m_negative);
  // The length is copied as it stands, so zero bytes on top of the other number are kept.
  m_length = other.m_length;
}

// Growing adds zero bytes on top and keeps the value; shrinking keeps the low n bytes, so 0x1234
// cut to one byte is 0x34. The length stays exactly n because normalise is not called.
void BigInteger::setLength(int32_t n) {
  if (n < 0) n = 0;
  if (n > kMaxBytes) throw std::bad_alloc();
  growWords((n + 7) / 8);
  if (n < m_length) {
    // The dropped bytes go back to zero, so the storage beyond the length stays clear.
    std::memset(reinterpret_cast<uint8_t*>(m_words) + n, 0, static_cast<size_t>(m_length - n));
  }
  m_length = n;
}

void BigInteger::reserve(int32_t n) {
  if (n > kMaxBytes) throw std::bad_alloc();
  if (n > 0) growWords((n + 7) / 8);
}

// Like signs add the magnitudes; unlike signs subtract the smaller from the larger and take the
// larger one's sign: 5 and -8 give 8 - 5 = 3, negative. The sign comes separately so that subtract
// can flip it without copying other.
void BigInteger::addSigned(const BigInteger& other, bool otherNegative) {
  const int32_t na = trimmed(m_words, wordCount());
  const int32_t nb = trimmed(other.m_words, other.wordCount());
  if (m_negative == otherNegative || nb == 0 || na == 0) {
    if (nb == 0) return;
    if (na == 0) {
      const bool sign = otherNegative;
      assign(other);
      m_negative = sign;
      normalise();
      return;
    }
    const int32_t n = std::max(na, nb) + 1;
    u64* out = allocWords(n);
    magAdd(m_words, na, other.m_words, nb, out);
    adopt(out, n, n, m_negative);
  } else {
    const int c = magCompare(m_words, na, other.m_words, nb);
    if (c == 0) {
      // Equal magnitudes cancel. Subtracting a number from itself ends here as well.
      adopt(nullptr, 0, 0, false);
      return;
    }
    const int32_t n = std::max(na, nb);
    u64* out = allocWords(n);
    if (c > 0) {
      magSub(m_words, na, other.m_words, nb, out);
      adopt(out, n, n, m_negative);
    } else {
      magSub(other.m_words, nb, m_words, na, out);
      adopt(out, n, n, otherNegative);
    }
  }
  normalise();
}

void BigInteger::add(const BigInteger& other) { addSigned(other, other.m_negative); }

void BigInteger::subtract(const BigInteger& other) { addSigned(other, !other.m_negative); }

void BigInteger::multiply(const BigInteger& other) {
  const int32_t na = trimmed(m_words, wordCount());
  const int32_t nb = trimmed(other.m_words, other.wordCount());
  if (na == 0 || nb == 0) {
    adopt(nullptr, 0, 0, false);
    return;
  }
  if (static_cast<int64_t>(na + nb) * 8 > kMaxBytes) throw std::bad_alloc();
  // A product of na and nb words fits in na + nb words, so there is no carry beyond the array.
  const int32_t n = na + nb;
  u64* out = allocWords(n);
  magMul(m_words, na, other.m_words, nb, out);
  adopt(out, n, n, m_negative != other.m_negative);
  normalise();
}

// Truncates toward zero and gives the remainder the dividend's sign: -7 / 2 is -3, remainder -1.
// The remainder is built in a local and moved out last, so it may be the same object as the
// divisor.
void BigInteger::divide(const BigInteger& divisor, BigInteger& remainder) {
  const int32_t nv = trimmed(divisor.m_words, divisor.wordCount());
  // Thrown before anything is changed, so both numbers keep their values.
  if (nv == 0) throw IntDivByZeroException();
  const int32_t nu = trimmed(m_words, wordCount());
  const bool dividendNegative = m_negative;
  const bool quotientNegative = m_negative != divisor.m_negative;
  if (magCompare(m_words, nu, divisor.m_words, nv) < 0) {
    // Quotient 0, remainder the dividend.
    BigInteger rest(*this);
    adopt(nullptr, 0, 0, false);
    remainder = std::move(rest);
    return;
  }
  u64* q;
  u64* r;
  int32_t nq = nu - nv + 1;
  if (nv == 1) {
    // A one-word divisor may leave a quotient as long as the dividend, so nu words are needed
    // here.
    q = allocWords(nu);
    std::memcpy(q, m_words, static_cast<size_t>(nu) * 8);
    r = allocWords(1);
    r[0] = magDivSmall(q, nu, divisor.m_words[0]);
    nq = nu;
  } else {
    // Digits of 32 bits for the long division.
    const int32_t m = trimmed(m_words, nu) * 2;
    std::vector<uint32_t> u(static_cast<size_t>(m));
    std::vector<uint32_t> v(static_cast<size_t>(nv) * 2);
    std::memcpy(u.data(), m_words, static_cast<size_t>(m) * 4);
    std::memcpy(v.data(), divisor.m_words, static_cast<size_t>(nv) * 8);
    int32_t mu = m;
    while (mu > 0 && u[mu - 1] == 0) --mu;
    // The upper half of a top word can be zero, and knuthDivide needs a non-zero leading divisor
    // digit, so the 32-bit digits are counted anew.
    int32_t n = nv * 2;
    while (n > 0 && v[n - 1] == 0) --n;
    std::vector<uint32_t> q32(static_cast<size_t>(mu - n + 2), 0);
    std::vector<uint32_t> r32(static_cast<size_t>(n) + 1, 0);
    if (n == 1) {
      u64 rem = 0;
      for (int32_t i = mu - 1; i >= 0; --i) {
        const u64 cur = (rem << 32) | u[i];
        q32[i] = static_cast<uint32_t>(cur / v[0]);
        rem = cur % v[0];
      }
      r32[0] = static_cast<uint32_t>(rem);
    } else {
      knuthDivide(u.data(), mu, v.data(), n, q32.data(), r32.data());
    }
    // Rounded up to whole words; with an odd number of digits the upper half of the last word
    // stays zero from allocWords.
    nq = (static_cast<int32_t>(q32.size()) + 1) / 2;
    q = allocWords(nq);
    std::memcpy(q, q32.data(), q32.size() * 4);
    const int32_t nr = (static_cast<int32_t>(r32.size()) + 1) / 2;
    r = allocWords(nr);
    std::memcpy(r, r32.data(), r32.size() * 4);
    BigInteger rest;
    rest.adopt(r, nr, nr, dividendNegative);
    rest.normalise();
    adopt(q, nq, nq, quotientNegative);
    normalise();
    remainder = std::move(rest);
    return;
  }
  BigInteger rest;
  rest.adopt(r, 1, 1, dividendNegative);
  rest.normalise();
  adopt(q, nq, nq, quotientNegative);
  normalise();
  remainder = std::move(rest);
}

int32_t BigInteger::compare(const BigInteger& other) const {
  const bool za = isZero();
  const bool zb = other.isZero();
  // A zero does not count as negative even if its flag is set, so it compares equal to any other
  // zero.
  const bool na = m_negative && !za;
  const bool nb = other.m_negative && !zb;
  if (na != nb) return na ? -1 : 1;
  const int c = magCompare(m_words, wordCount(), other.m_words, other.wordCount());
  // Between two negatives the larger magnitude is the smaller number: -5 against -3 gives -1.
  return na ? -c : c;
}

void BigInteger::pow(const BigInteger& exponent) {
  if (exponent.m_negative && !exponent.isZero()) throw Exception(String(u"Negative Exponent"));
  const int32_t ne = trimmed(exponent.m_words, exponent.wordCount());
  BigInteger result(1);
  // A zero exponent skips the loop and leaves 1, for a base of 0 too.
  if (ne > 0) {
    const BigInteger base(*this);
    const int topBit = 63 - std::countl_zero(exponent.m_words[ne - 1]);
    for (int32_t w = ne - 1; w >= 0; --w) {
      for (int b = (w == ne - 1 ? topBit : 63); b >= 0; --b) {
        // Reads the exponent from its top bit down, squaring at each bit and multiplying by the
        // base at each 1. For 5, binary 101, the result runs base, base^2, base^4, base^5.
        result.multiply(result);
        if ((exponent.m_words[w] >> b) & 1) result.multiply(base);
      }
    }
  }
  *this = std::move(result);
}

String BigInteger::toString(int32_t radix) const {
  checkRadix(radix);
  int32_t n = trimmed(m_words, wordCount());
  if (n == 0) return String(u"0");
  u64 power;
  int digits;
  chunkOf(radix, &power, &digits);
  // The division works in place, so it uses up a copy and leaves the number itself untouched.
  std::unique_ptr<u64[]> work(new u64[static_cast<size_t>(n)]);
  std::memcpy(work.get(), m_words, static_cast<size_t>(n) * 8);
  // Digits are written from the least significant end, backwards.
  const int64_t maxDigits = static_cast<int64_t>(n) * 64 + 2;
  // Sized for radix 2, the longest case, with 64 digits a word and room for the sign.
  std::unique_ptr<char16_t[]> text(new char16_t[static_cast<size_t>(maxDigits)]);
  int64_t pos = maxDigits;
  static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  while (n > 0) {
    u64 chunk = magDivSmall(work.get(), n, power);
    n = trimmed(work.get(), n);
    int written = 0;
    // Chunks below the top one are padded to full width: 10^19 + 5 first yields 5, written as
    // eighteen zeros and a 5, then 1. The top chunk gets no padding because n is already 0.
    while (chunk != 0 || (n > 0 && written < digits)) {
      text[--pos] = kDigits[chunk % static_cast<u64>(radix)];
      chunk /= static_cast<u64>(radix);
      ++written;
    }
  }
  if (m_negative) text[--pos] = u'-';
  return String(text.get() + pos, static_cast<int32_t>(maxDigits - pos));
}

}  // namespace vq::math
