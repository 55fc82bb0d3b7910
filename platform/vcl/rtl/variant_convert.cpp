// The conversions of a Variant to the framework's types.
#include <cmath>
#include <limits>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/number_text.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/variant.h"
#include "platform/vcl/rtl/variant_access.h"

namespace vcl {
namespace {

using A = VariantAccess;

// Round half to even, or false past the int64 range.
bool RoundReal(double value, int64_t& out) {
  // The upper bound is exclusive because 2^63 is an exact double but one more than the largest
  // int64. The condition is written as a negated range so that NaN, which fails both comparisons,
  // is refused too.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  out = Round(value);
  return true;
}

}  // namespace

// Works on the raw count in integers, so no precision is lost. With a scale of 10000, 25000 (2.5)
// gives whole 2 and rest 5000, a tie on an even number, and stays 2; 35000 (3.5) gives 3 and
// becomes 4.
int64_t RoundCurrency(int64_t raw) {
  int64_t whole = raw / Currency::kScale;  // toward zero
  const int64_t rest = raw % Currency::kScale;
  const int64_t away = rest < 0 ? -rest : rest;
  // The direction comes from raw because whole may be 0 and carry no sign: -7000 (-0.7) has whole
  // 0 and must become -1.
  if (away > Currency::kScale / 2 || (away == Currency::kScale / 2 && whole % 2 != 0)) whole += raw < 0 ? -1 : 1;
  return whole;
}

namespace {

// False for a date outside the calendar, which has no text.
bool DateText(TDateTime value, String& text) {
  // Turns the exception into a result so that VarToStr can report the failure as a cast error like
  // its others.
  try {
    text = DateTimeToStr(value);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Shared by both integer conversions; target only names the wanted kind in the error. Null and
// arrays reach the default case and fail.
int64_t ToInteger(const Variant& v, TVarType target) {
  int64_t out = 0;
  switch (GroupOf(v.Type())) {
    case VarGroup::kEmpty: return 0;
    case VarGroup::kBoolean: return A::Integer(v) != 0 ? -1 : 0;
    case VarGroup::kInteger: return A::Integer(v);
    case VarGroup::kCurrency: return RoundCurrency(A::Integer(v));
    case VarGroup::kFloat:
    case VarGroup::kDate:
      if (RoundReal(A::Real(v), out)) return out;
      break;
    case VarGroup::kString:
    case VarGroup::kAnsiString: {
      const String text = TextOf(v);
      double real = 0;
      // The integer reading comes first to keep all digits of a large number: 9007199254740993 has
      // no exact double. Only a text that is no int64 is read as a real and rounded.
      if (TryStrToInt64(text, out) || (TryStrToFloat(text, real) && RoundReal(real, out))) return out;
      break;
    }
    default: break;
  }
  VarCastError(v, target);
}

}  // namespace

int64_t VarToInt64(const Variant& value) { return ToInteger(value, varInt64); }

int32_t VarToInt32(const Variant& value) {
  // Converted at full width first, so that 3000000000 fails the range check below instead of
  // wrapping to a negative number.
  const int64_t wide = ToInteger(value, varInteger);
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    VarCastError(value, varInteger);
  }
  return static_cast<int32_t>(wide);
}

double VarToDouble(const Variant& value) {
  switch (GroupOf(value.Type())) {
    case VarGroup::kEmpty: return 0;
    case VarGroup::kBoolean: return A::Integer(value) != 0 ? -1 : 0;
    // Integers beyond 2^53 may be rounded to the nearest double.
    case VarGroup::kInteger: return static_cast<double>(A::Integer(value));
    case VarGroup::kCurrency: return Currency::FromRaw(A::Integer(value)).ToDouble();
    case VarGroup::kFloat:
    case VarGroup::kDate: return A::Real(value);
    case VarGroup::kString:
    case VarGroup::kAnsiString: {
      double out = 0;
      if (TryStrToFloat(TextOf(value), out)) return out;
      break;
    }
    default: break;
  }
  VarCastError(value, varDouble);
}

Currency VarToCurrency(const Variant& value) {
  // Making a Currency may raise EOverflow; catching it here lets a value that is too large end in
  // the same cast error as an unreadable text.
  try {
    switch (GroupOf(value.Type())) {
      case VarGroup::kEmpty: return Currency();
      case VarGroup::kBoolean: return Currency(A::Integer(value) != 0 ? -1 : 0);
      case VarGroup::kInteger: return Currency(A::Integer(value));
      // The payload is already the raw count, so FromRaw takes it without scaling it again.
      case VarGroup::kCurrency: return Currency::FromRaw(A::Integer(value));
      case VarGroup::kFloat:
      case VarGroup::kDate: return Currency(A::Real(value));
      case VarGroup::kString:
      case VarGroup::kAnsiString: {
        Currency out;
        if (TryStrToCurr(TextOf(value), out)) return out;
        break;
      }
      default: break;
    }
  } catch (const EOverflow&) {
    // past the Currency range: the conversion fails as any other
  }
  VarCastError(value, varCurrency);
}

// A number is taken as a count of days: 2.5 is 1900-01-01 at noon. Booleans have no case here and
// fail, unlike in VarToDouble.
TDateTime VarToDateTime(const Variant& value) {
  switch (GroupOf(value.Type())) {
    case VarGroup::kEmpty: return 0;
    case VarGroup::kInteger: return static_cast<double>(A::Integer(value));
    case VarGroup::kCurrency: return Currency::FromRaw(A::Integer(value)).ToDouble();
    case VarGroup::kFloat:
    case VarGroup::kDate: return A::Real(value);
    case VarGroup::kString:
    case VarGroup::kAnsiString: {
      TDateTime out = 0;
      if (TryStrToDateTime(TextOf(value), out)) return out;
      break;
    }
    default: break;
  }
  VarCastError(value, varDate);
}

bool VarToBool(const Variant& value) {
  switch (GroupOf(value.Type())) {
    case VarGroup::kEmpty: return false;
    case VarGroup::kBoolean:
    case VarGroup::kInteger:
    // The raw count is zero exactly when the amount is, so it needs no scaling: 0.0001 has the raw
    // count 1 and is True.
    case VarGroup::kCurrency: return A::Integer(value) != 0;
    case VarGroup::kFloat:
    case VarGroup::kDate: return A::Real(value) != 0;
    case VarGroup::kString:
    case VarGroup::kAnsiString: {
      bool out = false;
      if (TryStrToBool(TextOf(value), out)) return out;
      break;
    }
    default: break;
  }
  VarCastError(value, varBoolean);
}

String VarToStr(const Variant& value) {
  switch (GroupOf(value.Type())) {
    case VarGroup::kEmpty:
    case VarGroup::kNull: return String();
    case VarGroup::kBoolean: return A::Integer(value) != 0 ? u"True" : u"False";
    case VarGroup::kInteger: return IntToStr(A::Integer(value));
    case VarGroup::kCurrency: return CurrToStr(Currency::FromRaw(A::Integer(value)));
    // A Single holds about 7 significant digits. Stored as a double, 0.1 is 0.100000001490116, and
    // 15 digits would show that tail.
    case VarGroup::kFloat: return FloatToText(A::Real(value), value.Type() == varSingle ? 7 : 15);
    case VarGroup::kDate: {
      String text;
      if (DateText(A::Real(value), text)) return text;
      // A date without a text leaves the switch and ends in the cast error.
      break;
    }
    case VarGroup::kString:
    case VarGroup::kAnsiString: return TextOf(value);
    default: break;
  }
  VarCastError(value, varUString);
}

AnsiString VarToAnsiStr(const Variant& value) {
  // Returned before any conversion, because going to UTF-16 and back could change bytes that are
  // not valid in the code page.
  if (value.Type() == varString) return A::AnsiText(value);
  return ToAnsi(VarToStr(value));
}

}  // namespace vcl
