// What the variant's own sources read of a Variant: its payload by kind, and the
// kinds grouped as the conversions and operators treat them. Internal to the
// run-time library.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "platform/vcl/rtl/variant.h"

namespace vcl {

enum class VarGroup { kEmpty, kNull, kBoolean, kInteger, kCurrency, kFloat, kDate, kString, kAnsiString, kArray, kOther };

struct VariantAccess {
  // Each only for the kinds that store it.
  static int64_t Integer(const Variant& v) { return std::get<int64_t>(v.value_); }
  static double Real(const Variant& v) { return std::get<double>(v.value_); }
  static const String& Text(const Variant& v) { return std::get<String>(v.value_); }
  static const AnsiString& AnsiText(const Variant& v) { return std::get<AnsiString>(v.value_); }
  static const Variant::Elements& Elements(const Variant& v) { return *std::get<std::shared_ptr<const Variant::Elements>>(v.value_); }

  static Variant MakeInteger(TVarType type, int64_t value) { return Variant(type, value); }
  static Variant MakeReal(TVarType type, double value) { return Variant(type, value); }
  static Variant MakeArray(Variant::Elements elements) {
    Variant v;
    v.type_ = varArray | varVariant;
    v.value_ = std::make_shared<const Variant::Elements>(std::move(elements));
    return v;
  }
};

VarGroup GroupOf(TVarType type);
// "Integer", "UnicodeString", ... for messages.
String VarTypeName(TVarType type);
// EVariantTypeCastError: `value` cannot become `target`.
[[noreturn]] void VarCastError(const Variant& value, TVarType target);
// EVariantTypeCastError for an operation the kinds do not allow.
[[noreturn]] void VarInvalidOp();
// A Currency's raw count rounded half to even to a whole number.
int64_t RoundCurrency(int64_t raw);
// The text of a String or 8-bit (converted) variant.
String TextOf(const Variant& v);

}  // namespace vcl
