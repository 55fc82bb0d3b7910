// Variant: the framework's dynamically typed value, with its kinds, conversions,
// operators and comparison.
//
// A value is Empty (unassigned, the default), Null, a number (integers of 8 to 64 bits,
// single and double floats, Currency, a date), a Boolean, a text (String, or 8-bit
// text whose bytes are kept as they are) or an array of variants (one dimension,
// from 0). Copies are independent values.
//
// Conversions (VarTo...) read text with FormatSettings; Empty reads as 0, False or ""
// and Null as "" for VarToStr only. Every failed conversion or operation raises
// EVariantTypeCastError.
//
// Operators: + - * (two texts join under +; a date plus or minus a number is a date),
// / (always real; EZeroDivide), % (mod) and VarIntDiv (div; both on integers, EDivByZero),
// unary -, VarNot, VarAnd, VarOr (logical on Booleans, bitwise otherwise, True being
// -1). Null propagates through all of them. A text meeting a number is read as a
// number, and Empty counts as 0 (or "" next to a text). Integer results are Integer
// when they fit and no operand was Int64, else Int64; past the int64 (or Currency)
// range EOverflow.
//
// VarCompareValue: numbers numerically (exactly for two integers), a text against a
// number, a date or a Boolean read as one, two texts by AnsiCompareStr; True is -1;
// Empty equals Empty and is below everything else; Null equals only Null.
//
// Thread-safe as values: one Variant is not shared between threads while one of them
// changes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varArray = 0x2000;

enum TVariantRelationship : uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
 public:
  Variant() = default;
  // bool is Boolean; other integers take the kind of their size and sign.
  template <std::integral T>
    requires(!detail::CharacterType<T>)
  Variant(T value);
  Variant(float value);
  Variant(double value);
  Variant(Currency value);
  Variant(String value);
  Variant(const char16_t* value);
  Variant(AnsiString value);
  Variant(const char* value);

  TVarType Type() const { return type_; }

  // An element of an array; EVariantTypeCastError for another kind or a bad index.
  const Variant& operator[](int32_t index) const;

 private:
  friend struct VariantAccess;
  using Elements = std::vector<Variant>;

  Variant(TVarType type, int64_t integer) : type_(type), value_(integer) {}
  Variant(TVarType type, double real) : type_(type), value_(real) {}

  TVarType type_ = varEmpty;
  // Integers, Booleans and Currency (its raw count) as int64; floats and dates as
  // double; the two text kinds; an array's elements, shared (no copy changes them).
  std::variant<std::monostate, int64_t, double, String, AnsiString, std::shared_ptr<const Elements>> value_;
};

template <std::integral T>
  requires(!detail::CharacterType<T>)
Variant::Variant(T value) : value_(static_cast<int64_t>(value)) {
  static_assert(std::is_signed_v<T> || sizeof(T) < 8, "unsigned 64-bit integers have no variant kind");
  if constexpr (std::same_as<T, bool>) {
    type_ = varBoolean;
  } else if constexpr (sizeof(T) == 1) {
    type_ = std::is_signed_v<T> ? varShortInt : varByte;
  } else if constexpr (sizeof(T) == 2) {
    type_ = std::is_signed_v<T> ? varSmallint : varWord;
  } else if constexpr (sizeof(T) == 4) {
    type_ = std::is_signed_v<T> ? varInteger : varLongWord;
  } else {
    type_ = varInt64;
  }
}

Variant Null();
Variant Unassigned();
Variant VarFromDateTime(TDateTime value);
// An array of the values, bounds 0 to size - 1 (VarType varArray | varVariant).
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);

inline TVarType VarType(const Variant& value) { return value.Type(); }
inline bool VarIsNull(const Variant& value) { return value.Type() == varNull; }
inline bool VarIsEmpty(const Variant& value) { return value.Type() == varEmpty; }
inline bool VarIsArray(const Variant& value) { return (value.Type() & varArray) != 0; }
// Of dimension 1, the only one.
int32_t VarArrayLowBound(const Variant& value, int32_t dimension);
int32_t VarArrayHighBound(const Variant& value, int32_t dimension);

int32_t VarToInt32(const Variant& value);
int64_t VarToInt64(const Variant& value);
double VarToDouble(const Variant& value);
Currency VarToCurrency(const Variant& value);
TDateTime VarToDateTime(const Variant& value);
bool VarToBool(const Variant& value);
String VarToStr(const Variant& value);
// 8-bit text comes back byte for byte; other kinds as VarToStr in the ANSI code page.
AnsiString VarToAnsiStr(const Variant& value);

Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant operator%(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);

}  // namespace vcl
