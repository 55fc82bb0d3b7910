// vq::math::BigInteger: the library's arbitrary-size signed integer, a vq::Number.
//
// The value is a sign and a magnitude. getByteLength, setLength and assign from bytes
// speak of the magnitude in bytes, least significant first; inside, the bytes are
// kept in 64-bit words so that the arithmetic works a word at a time. Every operation
// leaves the magnitude normalised (zero has length 0 and is never negative) except
// setLength, which sets the length as asked. Copies are deep.
//
// Text is read and written in radixes 2-36 (digits 0-9, then letters in either case
// on input, lower case on output); every character must be a digit of the radix,
// after one optional leading "-". Bad text, or a radix outside 2-36, throws
// vq::Exception "Number Format Exception". divide truncates toward zero and the
// remainder takes the dividend's sign (so q * d + r is the dividend); a zero divisor
// throws vq::IntDivByZeroException. pow squares and multiplies; a negative exponent
// throws vq::Exception "Negative Exponent". On a throw the value is unchanged.
//
// Not thread-safe: an object changed by one thread must not be used by another at the
// same time (the constants ZERO and ONE are only ever read). Nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/number.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::math {

class BigDecimal;

class VQCL_API BigInteger : public Number {
 public:
  static const BigInteger ZERO;
  static const BigInteger ONE;

  BigInteger() = default;
  BigInteger(const BigInteger& other);
  BigInteger(BigInteger&& other) noexcept;
  explicit BigInteger(int32_t value);
  // All 32 bits are magnitude.
  explicit BigInteger(uint32_t value);
  explicit BigInteger(int64_t value);
  // The unsigned 64-bit value low + high * 2^32.
  BigInteger(uint32_t low, uint32_t high);
  // The text in `radix`; see the banner for what is accepted.
  BigInteger(const String& text, int32_t radix);
  ~BigInteger() override;

  BigInteger& operator=(const BigInteger& other);
  BigInteger& operator=(BigInteger&& other) noexcept;

  // vq::Object and vq::Number.
  // 0 for the same object; vq::CastFailedException for an object that is not a
  // number; else -1, 0 or 1 against the other number's toBigInteger (so a big decimal
  // 1.5 compares as 1).
  int32_t compareTo(const Object* other) const override;
  // toString(10).
  String toString() const override;
  // The low 64 bits of the two's complement of the value.
  int64_t longValue() const override;
  // The value rounded to the nearest double (infinity beyond the double range).
  double doubleValue() const override;
  BigInteger toBigInteger() const override;
  // This value with scale 0.
  BigDecimal toBigDecimal() const override;
  // The length in bytes of the magnitude.
  virtual int32_t getByteLength() const;

  void assign(int32_t value);
  // `length` bytes of magnitude, least significant first, then normalised; a zero
  // magnitude is never negative. A negative length counts as 0.
  void assign(const uint8_t* bytes, int32_t length, bool negative);
  void assign(const BigInteger& other);
  // Grows the storage to n bytes when needed and sets the length to n without
  // normalising: bytes beyond the old length read as zero, bytes beyond n are dropped.
  void setLength(int32_t n);
  // Grows the storage to n bytes; the value stays.
  void reserve(int32_t n);

  void add(const BigInteger& other);
  void subtract(const BigInteger& other);
  void multiply(const BigInteger& other);
  // This becomes the quotient (toward zero), `remainder` the remainder (the
  // dividend's sign). `remainder` may be the divisor; it must not be this object.
  void divide(const BigInteger& divisor, BigInteger& remainder);
  // -1, 0 or 1 by signed value.
  int32_t compare(const BigInteger& other) const;
  // This to the power `exponent`; exponent 0 gives 1.
  void pow(const BigInteger& exponent);
  String toString(int32_t radix) const;

  // The magnitude's bytes, least significant first (getByteLength of them); null
  // when there is no storage.
  const uint8_t* getBytes() const { return reinterpret_cast<const uint8_t*>(m_words); }
  bool isNegative() const { return m_negative; }
  bool isZero() const;

 private:
  int32_t wordCount() const { return (m_length + 7) / 8; }
  void growWords(int32_t words);
  void adopt(uint64_t* words, int32_t capacityWords, int32_t usedWords, bool negative);
  void normalise();
  void addSigned(const BigInteger& other, bool otherNegative);

  // Field order as documented: sign, length and capacity in bytes, magnitude. Storage
  // bytes beyond the length are always zero.
  bool m_negative = false;
  int32_t m_length = 0;
  int32_t m_capacity = 0;
  uint64_t* m_words = nullptr;
};

}  // namespace vq::math
