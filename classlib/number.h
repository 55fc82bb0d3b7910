// vq::Number: the abstract base of the library's boxed numbers, so that numbers can
// be kept in collections, compared and converted to every integer width and to
// floating point.
//
// A subclass gives longValue and doubleValue; every other conversion has a default
// here that derives from those two (the narrow signed widths cut longValue, the
// unsigned ones cut the bits of longValue, floatValue rounds doubleValue), and a
// subclass may override any of them. equals is compareTo() == 0 and hashCode is
// unsignedLongValue, so a subclass's compareTo decides both. "long" in the names of
// longIntValue and unsignedLongValue is 32 bits; longValue is 64.
//
// No state of its own; the number classes hold their value and never change it, so
// any thread may read them. Errors: compareTo and equals with an object that is not a
// number throw vq::CastFailedException. Nothing here blocks. Numbers are parsed and
// formatted in the "C" locale whatever the process's locale.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq {

class String;
namespace math {
class BigInteger;
class BigDecimal;
}  // namespace math

class VQCL_API Number : public Object {
 public:
  Number() = default;
  Number(const Number&) = default;
  ~Number() override;

  virtual int64_t longValue() const = 0;
  virtual double doubleValue() const = 0;
  virtual int8_t charValue() const;             // int8Value
  virtual int16_t shortValue() const;           // int16Value
  virtual int32_t intValue() const;             // int32Value
  virtual int32_t longIntValue() const;         // int32Value
  virtual uint8_t unsignedCharValue() const;    // uint8Value
  virtual uint16_t unsignedShortValue() const;  // uint16Value
  virtual uint32_t unsignedIntValue() const;    // uint32Value
  virtual uint32_t unsignedLongValue() const;   // uint32Value
  virtual float floatValue() const;             // doubleValue rounded to the nearest float
  // A big integer of longValue (signed); a big decimal of doubleValue. Their bodies
  // live with the big numbers (classlib/math/), which the callers include.
  virtual math::BigInteger toBigInteger() const;
  virtual math::BigDecimal toBigDecimal() const;
  virtual int8_t int8Value() const;             // longValue cut to 8 bits
  virtual int16_t int16Value() const;           // longValue cut to 16 bits
  virtual int32_t int32Value() const;           // longValue cut to 32 bits
  virtual uint8_t uint8Value() const;           // uint64Value cut to 8 bits
  virtual uint16_t uint16Value() const;         // uint64Value cut to 16 bits
  virtual uint32_t uint32Value() const;         // uint64Value cut to 32 bits
  virtual uint64_t uint64Value() const;         // the bits of longValue

  // compareTo(other) == 0, so it throws what compareTo throws (vq::CastFailedException
  // for an object that is not a number, null included).
  bool equals(const Object* other) const override;
  // unsignedLongValue.
  uint32_t hashCode() const override;

  // The unsigned value of the text as the core runtime's VQStrToULW reads it in
  // `radix` (2-36, or 0 for the base from the prefix): leading white space and a sign
  // are taken, reading stops at the first character that is no digit, text without
  // leading digits gives 0, overflow gives 0xFFFFFFFF and a minus sign negates in 32
  // bits. A null text gives 0.
  static uint32_t parseUInt32(const char16_t* text, int32_t radix);
  static uint32_t parseUInt32(const String& text, int32_t radix);
  // The value of decimal text: an optional sign and at least one digit, nothing else
  // (no white space), within the signed 32-bit range; vq::Exception (E_FAIL) for any
  // other text.
  static int32_t parseInt32(const String& text);

 protected:
  // `other` as a number; vq::CastFailedException when it is none (null included).
  static const Number& asNumber(const Object* other);
  // value - other computed in 64 bits and clamped to the int32 range, so the sign
  // always follows the order of the two even when they lie more than 2^31 apart.
  static int32_t clampedDifference(int64_t value, int64_t other);
};

}  // namespace vq
