/*
 * Checks BigInteger against GMP on seeded random and hand-picked operands, and against written-out
 * results for text, signs, byte lengths and errors. In the GMP comparisons both libraries read the
 * same operand text, do the same operation, and have their results compared as text again. A
 * mismatch there can therefore come from reading or writing text as well as from the arithmetic.
 * The random generators have fixed seeds, so a failing round comes back on the next run. The tests
 * share no changing state and can run in any order.
 */
#include "classlib/math/big_integer.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/integer32.h"
#include "classlib/math/big_decimal.h"
#include "classlib/string.h"
#include "classlib/uinteger16.h"
#include "classlib/uinteger32.h"

namespace {

using vq::String;
using vq::math::BigInteger;

// Each char becomes one UTF-16 unit, which is right for ASCII, the only text these tests use.
String wide(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return String(w.data(), static_cast<int32_t>(w.size()));
}

// The inverse of wide for ASCII. It goes by getLength, so it does not need a terminator in the
// String's data, and it cuts each unit down to one char.
std::string narrow(const String& s) {
  std::string out;
  const char16_t* d = s.getData();
  for (int32_t i = 0; i < s.getLength(); ++i) out.push_back(static_cast<char>(d[i]));
  return out;
}

BigInteger big(const std::string& text, int radix = 10) { return BigInteger(wide(text), radix); }

std::string text(const BigInteger& b, int radix = 10) { return narrow(b.toString(radix)); }

std::string description(const vq::Exception& e) { return narrow(e.getDescription()); }

// An mpz_t that frees itself.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  // mpz_init_set_str initialises v itself; calling mpz_init first would leak that first
  // allocation.
  explicit Mpz(const std::string& s, int radix = 10) { mpz_init_set_str(v, s.c_str(), radix); }
  ~Mpz() { mpz_clear(v); }
  // An mpz_t holds a pointer to its digits, so a memberwise copy would have two destructors free
  // the same storage.
  Mpz(const Mpz&) = delete;
  std::string str(int radix = 10) const {
    // mpz_sizeinbase leaves out the sign and may be one too high outside powers of two. The 2
    // extra chars hold a minus sign and the terminating null, and returning buf.data() as a string
    // stops at that null.
    std::vector<char> buf(mpz_sizeinbase(v, radix) + 2);
    mpz_get_str(buf.data(), radix, v);
    return buf.data();
  }
};

// Random decimal text of 1 to maxDigits digits with a random sign. Every fourth
// operand is built from runs of all-ones and all-zero bits instead, which drives the
// long division's estimate corrections and the carries.
std::string randomOperand(std::mt19937_64& rng, int maxDigits) {
  std::uniform_int_distribution<int> length(1, maxDigits);
  const int n = length(rng);
  std::string s;
  if (rng() % 2) s.push_back('-');
  if (rng() % 4 == 0) {
    std::string hex;
    // A decimal digit is worth about 0.83 hex digits, so 5/6 keeps both kinds of operand about
    // equally long: n = 60 gives 50 hex digits, which is 200 bits or about 60 decimal digits. For
    // n = 1 the division gives 0, and max keeps one digit.
    const int hexDigits = std::max(1, n * 5 / 6);
    for (int i = 0; i < hexDigits; ++i) {
      const uint64_t r = rng() % 3;
      // One draw in three gives f, one gives 0, and the third picks from all sixteen digits.
      hex.push_back(r == 0 ? 'f' : r == 1 ? '0' : "0123456789abcdef"[rng() % 16]);
    }
    Mpz m(hex, 16);
    // The hex value goes through GMP to become decimal, so callers can read either kind of operand
    // in radix 10.
    return s + m.str(10);
  }
  s.push_back("123456789"[rng() % 9]);
  for (int i = 1; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  return s;
}

TEST(BigIntegerPropertyTest, ArithmeticCompareAndTextAgreeWithGmp) {
  std::mt19937_64 rng(20261216);
  for (int round = 0; round < 300; ++round) {
    const std::string as = randomOperand(rng, 2000);
    // Odd rounds let b grow as long as a; even rounds hold it to about 60 digits, so that long
    // operands also meet short ones.
    const std::string bs = randomOperand(rng, round % 2 ? 2000 : 60);
    SCOPED_TRACE("a=" + as.substr(0, 40) + "... b=" + bs.substr(0, 40) + "...");
    const BigInteger a = big(as);
    const BigInteger b = big(bs);
    Mpz ma(as), mb(bs), mr;

    // The operations change their object in place. Each check starts again from a copy, and a and
    // b stay as read for the later ones.
    BigInteger r(a);
    r.add(b);
    mpz_add(mr.v, ma.v, mb.v);
    ASSERT_EQ(text(r), mr.str()) << "add";

    r = a;
    r.subtract(b);
    mpz_sub(mr.v, ma.v, mb.v);
    ASSERT_EQ(text(r), mr.str()) << "subtract";

    r = a;
    r.multiply(b);
    mpz_mul(mr.v, ma.v, mb.v);
    ASSERT_EQ(text(r), mr.str()) << "multiply";

    // Both ways round, so quotients of zero and of many words are covered.
    for (int swap = 0; swap < 2; ++swap) {
      const BigInteger& n = swap ? b : a;
      const BigInteger& d = swap ? a : b;
      Mpz mq, mrem;
      // The tdiv form of GMP division truncates toward zero and gives the remainder the dividend's
      // sign, as divide does. The floor form would disagree on mixed signs: -7 / 2 is -3 remainder
      // -1 here, but -4 remainder 1 with floor.
      mpz_tdiv_qr(mq.v, mrem.v, swap ? mb.v : ma.v, swap ? ma.v : mb.v);
      // q goes in as the dividend and comes out as the quotient.
      BigInteger q(n), rem;
      q.divide(d, rem);
      ASSERT_EQ(text(q), mq.str()) << "quotient";
      ASSERT_EQ(text(rem), mrem.str()) << "remainder";
    }

    const int expected = mpz_cmp(ma.v, mb.v);
    // mpz_cmp promises only the sign of its result, so it is brought down to -1, 0 or 1 before it
    // is compared with compare's exact values.
    ASSERT_EQ(a.compare(b), (expected > 0) - (expected < 0));
    ASSERT_EQ(a.compare(a), 0);

    for (int radix : {2, 3, 10, 16, 36}) {
      ASSERT_EQ(text(a, radix), ma.str(radix)) << "radix " << radix;
      // GMP's text is read back here, not our own, so a mistake made alike in writing and reading
      // cannot cancel out.
      ASSERT_EQ(big(ma.str(radix), radix).compare(a), 0) << "read in radix " << radix;
    }
  }
}

// Operands whose 32-bit digits make the long division's first quotient estimate too
// large, so the "add back" step runs, and others at word and digit borders.
TEST(BigIntegerPropertyTest, DivisionCornersAgreeWithGmp) {
  // Each pair is a dividend and a divisor in hex. For example 10000000000000000 / ffffffff is 2^64
  // / (2^32 - 1), which gives 100000001 remainder 1, and thirty-two f's over sixteen f's is 2^64 +
  // 1 with nothing left over.
  const char* cases[][2] = {
      {"800000000000000000000003", "200000000000000000000001"},
      {"7fffffff800000010000000000000000", "800000000000000000000001"},
      {"80000000fffffffe0000000000000000", "80000000ffffffff"},
      {"ffffffffffffffffffffffffffffffff", "ffffffffffffffff"},
      {"ffffffffffffffffffffffffffffffff", "100000000"},
      {"10000000000000000", "ffffffff"},
      {"1000000000000000000000000", "1000000000000000000000000"},
      {"fffffffffffffffffffffffffffffffffffffffe00000000000000000000", "ffffffffffffffffffffffff"},
      {"2000000000000000000000000000000000000000000000000000000000000001", "8000000000000001"},
  };
  for (const auto& c : cases) {
    // Only the dividend takes the minus sign; the divisors stay positive. Quotient and remainder
    // must then keep their digits and change sign together.
    for (const char* ns : {"", "-"}) {
      const std::string n = std::string(ns) + c[0];
      Mpz mn(n, 16), md(c[1], 16), mq, mr;
      mpz_tdiv_qr(mq.v, mr.v, mn.v, md.v);
      BigInteger q = big(n, 16), r;
      q.divide(big(c[1], 16), r);
      EXPECT_EQ(text(q, 16), mq.str(16)) << n << " / " << c[1];
      EXPECT_EQ(text(r, 16), mr.str(16)) << n << " % " << c[1];
    }
  }
}

TEST(BigIntegerPropertyTest, PowAgreesWithGmp) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 120; ++round) {
    const std::string bs = randomOperand(rng, 200);
    // The exponent runs from 0 to 64, so the power of zero is covered too, while the longest
    // results stay near 12,800 digits.
    const unsigned e = static_cast<unsigned>(rng() % 65);
    BigInteger p = big(bs);
    p.pow(BigInteger(static_cast<int32_t>(e)));
    Mpz mb(bs), mr;
    mpz_pow_ui(mr.v, mb.v, e);
    ASSERT_EQ(text(p), mr.str()) << bs << "^" << e;
  }
}

TEST(BigIntegerTest, ReadsText) {
  struct Case {
    const char* text;
    int radix;
    const char* decimal;
  };
  // The expected value is always in decimal, whatever the radix read: zz in radix 36 is 35 * 36 +
  // 35 = 1295. 18446744073709551616 is 2^64, the first value that no longer fits one 64-bit word.
  const Case cases[] = {
      {"-0045", 10, "-45"}, {"0", 10, "0"},   {"000", 10, "0"},     {"-0", 10, "0"},
      {"1234567", 10, "1234567"},             {"-000123456", 10, "-123456"},
      {"ff", 16, "255"},    {"FF", 16, "255"}, {"zz", 36, "1295"},  {"-101", 2, "-5"},
      {"18446744073709551616", 10, "18446744073709551616"},
  };
  for (const Case& c : cases) {
    const BigInteger b = big(c.text, c.radix);
    EXPECT_EQ(text(b), c.decimal) << c.text;
    // Every spelling of zero, "-0" included, must end with length 0 and no sign.
    if (std::string(c.decimal) == "0") {
      EXPECT_FALSE(b.isNegative()) << c.text;
      EXPECT_EQ(b.getByteLength(), 0) << c.text;
    }
  }
}

TEST(BigIntegerTest, RefusesBadTextAndRadix) {
  struct Case {
    const char* text;
    int radix;
  };
  // Junk the lenient group reader used to accept is refused too.
  const Case cases[] = {{"", 10},    {"-", 10},   {"12-3", 10}, {"12a45", 10}, {"1 234", 10},
                        {"+5", 10},  {" 5", 10},  {"5 ", 10},   {"--5", 10},   {"2", 2},
                        {"0x10", 16}, {"g", 16},  {"1.5", 10},  {"1", 1},      {"1", 37},
                        {"1", 0},    {"1", -10}, {"0", 37}};
  for (const Case& c : cases) {
    // EXPECT_THROW would check only the type; the catch lets the description be compared as well,
    // and ADD_FAILURE reports a text that was accepted. The case of "0" in radix 37 shows that the
    // radix is refused even when the digit itself would do.
    try {
      big(c.text, c.radix);
      ADD_FAILURE() << "accepted \"" << c.text << "\" in radix " << c.radix;
    } catch (const vq::Exception& e) {
      EXPECT_EQ(description(e), "Number Format Exception") << c.text;
    }
  }
  const BigInteger five(5);
  for (int radix : {1, 37, 0, -2}) {
    try {
      five.toString(radix);
      ADD_FAILURE() << "toString in radix " << radix;
    } catch (const vq::Exception& e) {
      EXPECT_EQ(description(e), "Number Format Exception");
    }
  }
}

TEST(BigIntegerTest, WritesText) {
  EXPECT_EQ(text(BigInteger(1000000)), "1000000");
  EXPECT_EQ(text(BigInteger(-5)), "-5");
  EXPECT_EQ(text(BigInteger()), "0");
  EXPECT_EQ(text(BigInteger(0xFFFFFFFFu)), "4294967295");
  // The magnitude 2^63 has no positive int64_t, so it cannot be had by negating the argument as a
  // signed value.
  EXPECT_EQ(text(BigInteger(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  // Both halves all ones give (2^32 - 1) + (2^32 - 1) * 2^32 = 2^64 - 1.
  EXPECT_EQ(text(BigInteger(0xFFFFFFFFu, 0xFFFFFFFFu)), "18446744073709551615");
  EXPECT_EQ(text(BigInteger(-255), 16), "-ff");
  EXPECT_EQ(narrow(BigInteger(10).toString()), "10");
  EXPECT_EQ(text(BigInteger::ONE), "1");
  EXPECT_EQ(text(BigInteger::ZERO), "0");
}

TEST(BigIntegerTest, LongAndDoubleValuesKeepTheLow64BitsAndRound) {
  // Mended: two's complement of the low 64 bits; the double from the top bits.
  struct Case {
    const char* text;
    int64_t longValue;
    double doubleValue;
  };
  // In the second case the value is -(2^63 + 1). Its low 64 bits in two's complement are 2^64 -
  // 2^63 - 1 = 2^63 - 1, the largest int64_t, while the double rounds to -2^63.
  const Case cases[] = {
      {"18446744073709551621", 5, 18446744073709551616.0},                     // 2^64 + 5
      {"-9223372036854775809", std::numeric_limits<int64_t>::max(), -9223372036854775808.0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), -9223372036854775808.0},
      {"-1", -1, -1.0},
      {"0", 0, 0.0},
      // (2^53 + 1) * 2^64 + 1 lies just above a tie, so it rounds up.
      {"166153499473114502559719956244594689", 1, std::ldexp(9007199254740994.0, 64)},
      // 2^53 + 1 rounds to even.
      {"9007199254740993", 9007199254740993, 9007199254740992.0},
  };
  for (const Case& c : cases) {
    const BigInteger b = big(c.text);
    EXPECT_EQ(b.longValue(), c.longValue) << c.text;
    EXPECT_EQ(b.doubleValue(), c.doubleValue) << c.text;
  }
  // 10^400 is beyond the largest double, about 1.8 * 10^308, so the result is infinity.
  EXPECT_EQ(big("1" + std::string(400, '0')).doubleValue(), HUGE_VAL);
}

TEST(BigIntegerTest, SignsOfAddSubtractAndDivide) {
  BigInteger x(5);
  x.add(BigInteger(-3));
  EXPECT_EQ(text(x), "2");
  x = BigInteger(5);
  x.subtract(BigInteger(-3));
  EXPECT_EQ(text(x), "8");
  x = BigInteger(5);
  // Equal operands cancel to zero, which must come out with no sign and no bytes, not as a zero
  // that keeps its old length.
  x.subtract(BigInteger(5));
  EXPECT_FALSE(x.isNegative());
  EXPECT_EQ(x.getByteLength(), 0);
  EXPECT_EQ(x.compare(BigInteger::ZERO), 0);

  // Mended: the remainder takes the dividend's sign, so q * d + r is the dividend.
  struct Case {
    int n, d, q, r;
  };
  // Each row satisfies q * d + r = n: for -7 and 2 that is -3 * 2 - 1 = -7, and for 7 and -2 it is
  // -3 * -2 + 1 = 7.
  const Case cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {6, -3, -2, 0}, {1, 5, 0, 1},
                        {-1, 5, 0, -1}};
  for (const Case& c : cases) {
    BigInteger q(c.n), r;
    q.divide(BigInteger(c.d), r);
    EXPECT_EQ(q.longValue(), c.q) << c.n << "/" << c.d;
    EXPECT_EQ(r.longValue(), c.r) << c.n << "%" << c.d;
    EXPECT_FALSE(r.longValue() == 0 && r.isNegative());
  }
  // The remainder may be the divisor itself.
  BigInteger q(17), d(5);
  // d is both read as the divisor and overwritten with the remainder, so divide must be done with
  // the divisor before it stores the result: 17 / 5 is 3 remainder 2.
  q.divide(d, d);
  EXPECT_EQ(text(q), "3");
  EXPECT_EQ(text(d), "2");
}

TEST(BigIntegerTest, DivisionByZeroThrowsAndKeepsTheValue) {
  for (const char* n : {"0", "7", "-123456789012345678901234567890"}) {
    // r starts at 9 so that a remainder written before the throw would show. The dividend 0 is
    // included because 0 / 0 must throw as well.
    BigInteger q = big(n), r(9);
    EXPECT_THROW(q.divide(BigInteger(), r), vq::IntDivByZeroException);
    EXPECT_EQ(text(q), n == std::string("0") ? "0" : n);
    EXPECT_EQ(text(r), "9");
  }
}

TEST(BigIntegerTest, Pow) {
  BigInteger x(-7);
  x.pow(BigInteger(1));
  EXPECT_EQ(text(x), "-7");
  // x carries on from the step before: -7 to the power 3 is -343, and that to the power 0 is 1.
  x.pow(BigInteger(3));
  EXPECT_EQ(text(x), "-343");
  x.pow(BigInteger(0));
  EXPECT_EQ(text(x), "1");
  BigInteger y(12);
  try {
    y.pow(BigInteger(-1));
    ADD_FAILURE() << "negative exponent accepted";
  } catch (const vq::Exception& e) {
    EXPECT_EQ(description(e), "Negative Exponent");
  }
  EXPECT_EQ(text(y), "12");
  // A huge exponent of 1 or 0 finishes at once: square and multiply, not a count.
  BigInteger one(1);
  // 10^30 has 100 bits, so squaring needs about a hundred rounds where repeated multiplication
  // would never end in practice.
  one.pow(big("1" + std::string(30, '0')));
  EXPECT_EQ(text(one), "1");
  BigInteger minusOne(-1);
  // The exponent is 10^31 + 1, which is odd, so the sign must survive.
  minusOne.pow(big("1" + std::string(30, '0') + "1"));
  EXPECT_EQ(text(minusOne), "-1");
}

TEST(BigIntegerTest, ProductWithCarriesIsExact) {
  BigInteger x(0xFFFFFFFFu, 0xFFFFFFFFu);
  // The operand is the object itself, so the product must not overwrite words that are still to be
  // read. The result is (2^64 - 1)^2 = 2^128 - 2^65 + 1, which fills 16 bytes.
  x.multiply(x);
  EXPECT_EQ(text(x), "340282366920938463426481119284349108225");
  EXPECT_EQ(x.getByteLength(), 16);
}

TEST(BigIntegerTest, ByteFormIsTheNormalisedMagnitude) {
  const uint8_t bytes[] = {0x01, 0x02, 0x00, 0x00};
  BigInteger b;
  // The lowest byte comes first: 0x01 + 0x02 * 256 = 513. The two zero bytes at the top are
  // trimmed, leaving length 2.
  b.assign(bytes, 4, true);
  EXPECT_EQ(b.getByteLength(), 2);
  EXPECT_EQ(text(b), "-513");
  b.assign(bytes + 2, 2, true);  // zero is never negative
  EXPECT_EQ(b.getByteLength(), 0);
  EXPECT_FALSE(b.isNegative());
  // A null pointer must give zero, whatever length comes with it.
  b.assign(nullptr, 5, false);
  EXPECT_EQ(b.getByteLength(), 0);

  struct Case {
    const char* text;
    int32_t length;
  };
  const Case lengths[] = {{"0", 0}, {"255", 1}, {"256", 2}, {"-65535", 2}, {"18446744073709551615", 8},
                          {"18446744073709551616", 9}};
  for (const Case& c : lengths) EXPECT_EQ(big(c.text).getByteLength(), c.length) << c.text;

  BigInteger s(0x0102);
  // Eleven bytes reach into a second 64-bit word, so the zero fill is checked across a word
  // border.
  s.setLength(11);  // no normalisation
  EXPECT_EQ(s.getByteLength(), 11);
  EXPECT_EQ(text(s), "258");
  for (int i = 2; i < 11; ++i) EXPECT_EQ(s.getBytes()[i], 0);
  // The copy takes over the padded length of 11; the add must then normalise 259 back to two
  // bytes.
  BigInteger t(s);
  t.add(BigInteger(1));
  EXPECT_EQ(t.getByteLength(), 2);
  // 258 is stored as bytes 02 01, so keeping one byte leaves 2. Growing again must show a zero
  // where 01 was.
  s.setLength(1);
  EXPECT_EQ(text(s), "2");
  s.setLength(3);  // the dropped byte does not come back
  EXPECT_EQ(text(s), "2");
  // reserve may change only the storage, so the length stays at 3, padding included.
  s.reserve(100);
  EXPECT_EQ(s.getByteLength(), 3);
  EXPECT_EQ(text(s), "2");

  BigInteger c(255);
  // 255 + 1 carries out of the only byte, so the length must grow to 2.
  c.add(BigInteger(1));
  EXPECT_EQ(c.getByteLength(), 2);
  c.assign(-1);
  EXPECT_EQ(text(c), "-1");
  c.assign(BigInteger(300));
  EXPECT_EQ(text(c), "300");
}

TEST(BigIntegerTest, CompareToOtherNumbers) {
  const BigInteger b(5);
  const vq::Integer32 five(5), six(6);
  EXPECT_EQ(b.compareTo(&b), 0);
  EXPECT_EQ(b.compareTo(&five), 0);
  EXPECT_EQ(b.compareTo(&six), -1);
  EXPECT_TRUE(b.equals(&five));
  const BigInteger minus(-5);
  EXPECT_EQ(minus.compareTo(&b), -1);
  EXPECT_EQ(b.compareTo(&minus), 1);
  // A decimal compares through its integer part.
  const vq::math::BigDecimal fivePointFive(BigInteger(55), 1);
  EXPECT_EQ(b.compareTo(&fivePointFive), 0);
  const String notANumber(u"5");
  EXPECT_THROW(b.compareTo(&notANumber), vq::CastFailedException);
  EXPECT_THROW(b.compareTo(nullptr), vq::CastFailedException);
  EXPECT_EQ(text(b.toBigDecimal().toBigInteger()), "5");
}

TEST(BoxedNumberConversionTest, BigNumbersAndRadixText) {
  EXPECT_EQ(text(vq::Integer32(-5).toBigInteger()), "-5");
  EXPECT_EQ(narrow(vq::Integer32(-5).toBigDecimal().toString()), "-5.0");
  EXPECT_EQ(text(vq::UInteger32(0xFFFFFFFFu).toBigInteger()), "4294967295");
  EXPECT_EQ(narrow(vq::UInteger32(0xFFFFFFFFu).toStringInRadix(16)), "ffffffff");
  EXPECT_EQ(narrow(vq::UInteger32(0).toStringInRadix(2)), "0");
  // 1ekf is 1 * 46656 + 14 * 1296 + 20 * 36 + 15 = 65535.
  EXPECT_EQ(narrow(vq::UInteger16(65535).toStringInRadix(36)), "1ekf");
  EXPECT_EQ(narrow(vq::UInteger16(5).toStringInRadix(2)), "101");
  EXPECT_THROW(vq::UInteger16(5).toStringInRadix(37), vq::Exception);
  EXPECT_THROW(vq::UInteger32(5).toStringInRadix(1), vq::Exception);
  EXPECT_EQ(narrow(vq::UInteger16(3).toBigDecimal().toString()), "3.0");
}

}  // namespace
