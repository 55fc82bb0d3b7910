// The operators and the comparison of Variant values.
#include <cmath>
#include <limits>

#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/vcl/rtl/text.h"
#include "platform/vcl/rtl/variant.h"
#include "platform/vcl/rtl/variant_access.h"

namespace vcl {
namespace {

using A = VariantAccess;
using Wide = __int128;

// An operand of an arithmetic operator or a comparison, once it is a number.
struct Number {
  // The defaults make a fresh Number the integer 0, which is what Empty stands for.
  enum Kind { kInteger, kCurrency, kReal, kDate } kind = kInteger;
  int64_t integer = 0;  // kInteger; the raw count for kCurrency
  double real = 0;      // kReal, kDate
  bool wide = false;    // an Int64 operand keeps integer results Int64

  double Real() const {
    switch (kind) {
      case kInteger: return static_cast<double>(integer);
      case kCurrency: return Currency::FromRaw(integer).ToDouble();
      default: return real;
    }
  }
  // Only for the integer and Currency kinds, since real is not looked at. Arithmetic handles dates
  // and reals before it gets here.
  Currency AsCurrency() const { return kind == kCurrency ? Currency::FromRaw(integer) : Currency(integer); }
};

bool IsText(VarGroup g) { return g == VarGroup::kString || g == VarGroup::kAnsiString; }

// "True" or "False" in any case.
bool BooleanWord(std::u16string_view text, bool& value) {
  // The comma operator stores the value and then returns true, so the result says whether a word
  // was recognised, not which one. For other texts value is left as it was.
  if (SameText(text, u"True")) return value = true, true;
  if (SameText(text, u"False")) return value = false, true;
  return false;
}

// Empty is 0 and a Boolean -1 or 0; a text is read as an integer, else as a real.
Number ToNumber(const Variant& v) {
  // Callers deal with Null and arrays beforehand; here both would end in VarInvalidOp.
  Number n;
  switch (GroupOf(v.Type())) {
    case VarGroup::kEmpty: return n;
    case VarGroup::kBoolean: n.integer = A::Integer(v) != 0 ? -1 : 0; return n;
    case VarGroup::kInteger:
      n.integer = A::Integer(v);
      // Only the Int64 kind sets this. A text read as an integer does not, so "5" + 1 is the
      // Integer 6.
      n.wide = v.Type() == varInt64;
      return n;
    case VarGroup::kCurrency:
      n.kind = Number::kCurrency;
      n.integer = A::Integer(v);
      return n;
    case VarGroup::kFloat:
      n.kind = Number::kReal;
      n.real = A::Real(v);
      return n;
    case VarGroup::kDate:
      n.kind = Number::kDate;
      n.real = A::Real(v);
      return n;
    case VarGroup::kString:
    case VarGroup::kAnsiString: {
      const String text = TextOf(v);
      if (TryStrToInt64(text, n.integer)) return n;
      n.kind = Number::kReal;
      if (TryStrToFloat(text, n.real)) return n;
      VarCastError(v, varDouble);
    }
    default: VarInvalidOp();
  }
}

// The operand of an integer operator (div, mod, not, and, or): reals rounded.
int64_t ToInteger(const Number& n) {
  // Reals and Currency amounts are rounded, not cut off, so 7.5 counts as 8 in a div.
  if (n.kind == Number::kInteger) return n.integer;
  if (n.kind == Number::kCurrency) return RoundCurrency(n.integer);
  return Round(n.real);
}

// Takes a 128-bit value so that the range is tested before anything is narrowed. Without an Int64
// operand, 2147483647 + 1 gives the Int64 2147483648, while the Bytes 200 + 100 give the Integer
// 300.
Variant IntegerResult(Wide value, bool wide) {
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) {
    throw EOverflow(SOverflow);
  }
  if (!wide && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return Variant(static_cast<int32_t>(value));
  }
  return Variant(static_cast<int64_t>(value));
}

// Null in, Null out; arrays take no operator.
bool NullOperand(const Variant& a, const Variant& b, Variant& result) {
  // Arrays are refused before Null is looked at, so an array combined with Null raises an error
  // instead of giving Null.
  if (VarIsArray(a) || VarIsArray(b)) VarInvalidOp();
  if (VarIsNull(a) || VarIsNull(b)) {
    result = Null();
    return true;
  }
  return false;
}

enum class Op { kAdd, kSubtract, kMultiply };

// The order of the branches sets the kind of the result: a date outranks a real, a real outranks
// Currency, and integers come last. Currency 1.5 + Double 2 is therefore the Double 3.5.
Variant Arithmetic(Op op, const Variant& a, const Variant& b) {
  Variant result;
  if (NullOperand(a, b, result)) return result;
  const VarGroup ga = GroupOf(a.Type());
  const VarGroup gb = GroupOf(b.Type());
  if (ga == VarGroup::kEmpty && gb == VarGroup::kEmpty) return Variant();
  if (op == Op::kAdd) {
    if (IsText(ga) && IsText(gb)) {
      // Two 8-bit texts are joined byte by byte and stay 8-bit; with any other pair of texts both
      // sides become UTF-16.
      if (ga == VarGroup::kAnsiString && gb == VarGroup::kAnsiString) return Variant(A::AnsiText(a) + A::AnsiText(b));
      return Variant(TextOf(a) + TextOf(b));
    }
    // Under + an Empty next to a text counts as "", so the text comes back with its kind
    // unchanged. Under - and * the Empty goes on to ToNumber and counts as 0.
    if (ga == VarGroup::kEmpty && IsText(gb)) return b;
    if (IsText(ga) && gb == VarGroup::kEmpty) return a;
  }
  const Number x = ToNumber(a);
  const Number y = ToNumber(b);
  if (x.kind == Number::kDate || y.kind == Number::kDate) {
    switch (op) {
      case Op::kAdd: return VarFromDateTime(x.Real() + y.Real());
      case Op::kSubtract:
        // A date less a number is a date; two dates are apart by a number of days.
        if (x.kind == Number::kDate && y.kind != Number::kDate) return VarFromDateTime(x.Real() - y.Real());
        // Also taken for a number less a date, which is a plain Double.
        return Variant(x.Real() - y.Real());
      case Op::kMultiply: return Variant(x.Real() * y.Real());
    }
  }
  if (x.kind == Number::kReal || y.kind == Number::kReal) {
    switch (op) {
      case Op::kAdd: return Variant(x.Real() + y.Real());
      case Op::kSubtract: return Variant(x.Real() - y.Real());
      case Op::kMultiply: return Variant(x.Real() * y.Real());
    }
  }
  if (x.kind == Number::kCurrency || y.kind == Number::kCurrency) {
    switch (op) {
      case Op::kAdd: return Variant(x.AsCurrency() + y.AsCurrency());
      case Op::kSubtract: return Variant(x.AsCurrency() - y.AsCurrency());
      case Op::kMultiply: return Variant(x.AsCurrency() * y.AsCurrency());
    }
  }
  const bool wide = x.wide || y.wide;
  switch (op) {
    // One operand is widened before the addition. In int64 the sum could overflow, which is
    // undefined in C++, before IntegerResult had a chance to test it. A product of two int64
    // values fits in 128 bits as well.
    case Op::kAdd: return IntegerResult(static_cast<Wide>(x.integer) + y.integer, wide);
    case Op::kSubtract: return IntegerResult(static_cast<Wide>(x.integer) - y.integer, wide);
    case Op::kMultiply: break;
  }
  return IntegerResult(static_cast<Wide>(x.integer) * y.integer, wide);
}

enum class IntegerOp { kDiv, kMod };

// Both operands are rounded to integers first: 7.5 div 2 is 8 div 2, or 4. The quotient is cut
// toward zero and the remainder takes the dividend's sign, so -7 div 2 is -3 and -7 mod 2 is -1.
Variant IntegerDivision(IntegerOp op, const Variant& a, const Variant& b) {
  Variant result;
  if (NullOperand(a, b, result)) return result;
  const Number x = ToNumber(a);
  const Number y = ToNumber(b);
  const int64_t dividend = ToInteger(x);
  const int64_t divisor = ToInteger(y);
  // Tested after rounding, so a divisor of 0.4 counts as zero too.
  if (divisor == 0) throw EDivByZero(SDivByZero);
  const bool wide = x.wide || y.wide;
  // The lowest int64 divided by -1 is past the range; its remainder is 0.
  if (divisor == -1) return op == IntegerOp::kDiv ? IntegerResult(-static_cast<Wide>(dividend), wide) : IntegerResult(0, wide);
  return IntegerResult(op == IntegerOp::kDiv ? dividend / divisor : dividend % divisor, wide);
}

// The operand of and, or and not as a Boolean, when it is one (a Boolean, or a text
// that is a Boolean word).
bool AsBoolean(const Variant& v, bool& value) {
  const VarGroup g = GroupOf(v.Type());
  if (g == VarGroup::kBoolean) {
    value = A::Integer(v) != 0;
    return true;
  }
  // Only the words count here. A text such as "1" is no Boolean and is treated as a number by the
  // callers.
  return IsText(g) && BooleanWord(TextOf(v), value);
}

// The operand of a bitwise operator: a Boolean word reads as -1 or 0.
int64_t BitwiseOperand(const Variant& v) {
  bool word = false;
  // The words are tried before ToNumber, which would raise a cast error unless they read as
  // numbers. "True" and 6 is -1 & 6, which is 6.
  if (IsText(GroupOf(v.Type())) && BooleanWord(TextOf(v), word)) return word ? -1 : 0;
  return ToInteger(ToNumber(v));
}

enum class LogicOp { kAnd, kOr };

Variant Logic(LogicOp op, const Variant& a, const Variant& b) {
  Variant result;
  if (NullOperand(a, b, result)) return result;
  bool x = false;
  bool y = false;
  // The result is a Boolean only if both operands are. Otherwise both are read again as integers,
  // so True and Empty is the Integer 0.
  if (AsBoolean(a, x) && AsBoolean(b, y)) return Variant(op == LogicOp::kAnd ? x && y : x || y);
  const int64_t i = BitwiseOperand(a);
  const int64_t j = BitwiseOperand(b);
  // Taken from the operand kinds because BitwiseOperand returns a bare int64 that no longer tells
  // them apart.
  const bool wide = a.Type() == varInt64 || b.Type() == varInt64;
  return IntegerResult(op == LogicOp::kAnd ? (i & j) : (i | j), wide);
}

template <class T>
TVariantRelationship Order(T x, T y) {
  // For integer types one of the three tests must hold; only a NaN gets past them all.
  if (x == y) return vrEqual;
  if (x < y) return vrLessThan;
  if (x > y) return vrGreaterThan;
  return vrNotEqual;  // NaN
}

// A text compared with a value of another group, read as that group's kind.
Number TextAgainst(const Variant& text, VarGroup other) {
  const String t = TextOf(text);
  Number n;
  bool boolean = false;
  // Against a Boolean the text must read as one, or the comparison raises a cast error. The result
  // uses -1 and 0 like ToNumber, so True orders below False.
  if (other == VarGroup::kBoolean) {
    if (!TryStrToBool(t, boolean)) VarCastError(text, varBoolean);
    n.integer = boolean ? -1 : 0;
    return n;
  }
  // A text that is no date is not refused yet: ToNumber below still tries it as a number and
  // raises the error if that fails.
  if (other == VarGroup::kDate && TryStrToDateTime(t, n.real)) {
    n.kind = Number::kDate;
    return n;
  }
  return ToNumber(text);
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return Arithmetic(Op::kAdd, a, b); }
Variant operator-(const Variant& a, const Variant& b) { return Arithmetic(Op::kSubtract, a, b); }
Variant operator*(const Variant& a, const Variant& b) { return Arithmetic(Op::kMultiply, a, b); }

Variant operator/(const Variant& a, const Variant& b) {
  Variant result;
  // Null is handled before the divisor is tested, so Null / 0 is Null and raises nothing.
  if (NullOperand(a, b, result)) return result;
  // The divisor is converted and tested before the dividend is read, so a zero divisor is reported
  // even if the dividend is an unreadable text. Both sides become doubles: 7 / 2 is 3.5.
  const double divisor = ToNumber(b).Real();
  if (divisor == 0) throw EZeroDivide(SZeroDivide);
  return Variant(ToNumber(a).Real() / divisor);
}

Variant operator%(const Variant& a, const Variant& b) { return IntegerDivision(IntegerOp::kMod, a, b); }

Variant VarIntDiv(const Variant& a, const Variant& b) { return IntegerDivision(IntegerOp::kDiv, a, b); }

Variant operator-(const Variant& a) {
  switch (GroupOf(a.Type())) {
    case VarGroup::kNull:
    case VarGroup::kEmpty: return a;
    case VarGroup::kArray: VarInvalidOp();
    case VarGroup::kFloat:
    // MakeReal keeps the operand's kind; the constructor from double would turn a Single or a Date
    // into a Double.
    case VarGroup::kDate: return A::MakeReal(a.Type(), -A::Real(a));
    case VarGroup::kCurrency: return Variant(-Currency::FromRaw(A::Integer(a)));
    default: break;
  }
  // Booleans, integers and texts are left here: -True is 1, and the text "5" gives the Integer -5.
  const Number n = ToNumber(a);
  if (n.kind == Number::kReal) return Variant(-n.real);
  // Negated in 128 bits because the lowest int64 has no positive counterpart in int64;
  // IntegerResult then raises EOverflow for it.
  return IntegerResult(-static_cast<Wide>(n.integer), n.wide);
}

Variant VarNot(const Variant& a) {
  const TVarType type = a.Type();
  switch (GroupOf(type)) {
    case VarGroup::kNull: return a;
    case VarGroup::kArray: VarInvalidOp();
    case VarGroup::kBoolean: return Variant(A::Integer(a) == 0);
    case VarGroup::kInteger:
      // Bitwise within the kind: not of the Byte 5 is the Byte 250.
      switch (type) {
        // The payload is an int64, so ~ also sets the bits above the kind's own width. The cast
        // drops them and picks the constructor that restores the kind: ~5 is -6, which as a Word
        // is 65530.
        case varSmallint: return Variant(static_cast<int16_t>(~A::Integer(a)));
        case varShortInt: return Variant(static_cast<int8_t>(~A::Integer(a)));
        case varByte: return Variant(static_cast<uint8_t>(~A::Integer(a)));
        case varWord: return Variant(static_cast<uint16_t>(~A::Integer(a)));
        case varLongWord: return Variant(static_cast<uint32_t>(~A::Integer(a)));
        case varInt64: return Variant(~A::Integer(a));
        default: return Variant(static_cast<int32_t>(~A::Integer(a)));
      }
    default: break;
  }
  bool word = false;
  if (AsBoolean(a, word)) return Variant(!word);
  // Reached by Empty, Currency, reals, dates and texts that are no Boolean word. Empty gives ~0,
  // or -1; a Double 2.5 is rounded to 2 and gives -3.
  return IntegerResult(~ToInteger(ToNumber(a)), false);
}

Variant VarAnd(const Variant& a, const Variant& b) { return Logic(LogicOp::kAnd, a, b); }
Variant VarOr(const Variant& a, const Variant& b) { return Logic(LogicOp::kOr, a, b); }

// The tests run from special to general: arrays, Null, Empty and pairs of texts must be settled
// before the rest is turned into numbers.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const VarGroup ga = GroupOf(a.Type());
  const VarGroup gb = GroupOf(b.Type());
  // Plain integers and reals compare as they are held, as the conversion below would.
  if (ga == VarGroup::kInteger && gb == VarGroup::kInteger) return Order(A::Integer(a), A::Integer(b));
  auto plain = [](VarGroup g) { return g == VarGroup::kInteger || g == VarGroup::kFloat; };
  if (plain(ga) && plain(gb)) {
    auto real = [](const Variant& v, VarGroup g) {
      return g == VarGroup::kFloat ? A::Real(v) : static_cast<double>(A::Integer(v));
    };
    return Order(real(a, ga), real(b, gb));
  }
  if (VarIsArray(a) || VarIsArray(b)) VarInvalidOp();
  // Null has no order, so against another value the answer is vrNotEqual, not less or greater.
  if (VarIsNull(a) || VarIsNull(b)) return VarIsNull(a) && VarIsNull(b) ? vrEqual : vrNotEqual;
  // Decided before ToNumber, which would read Empty as 0 and put it above -5 instead of below.
  if (ga == VarGroup::kEmpty || gb == VarGroup::kEmpty) {
    if (ga == gb) return vrEqual;
    return ga == VarGroup::kEmpty ? vrLessThan : vrGreaterThan;
  }
  // The sign of the text comparison is set against 0 to get the relationship: -1 becomes
  // vrLessThan.
  if (IsText(ga) && IsText(gb)) return Order(AnsiCompareStr(TextOf(a), TextOf(b)), 0);
  // At most one side is a text here, and it is read according to the group of the other side.
  const Number x = IsText(ga) ? TextAgainst(a, gb) : ToNumber(a);
  const Number y = IsText(gb) ? TextAgainst(b, ga) : ToNumber(b);
  if (x.kind == Number::kInteger && y.kind == Number::kInteger) return Order(x.integer, y.integer);
  const bool exact = (x.kind == Number::kInteger || x.kind == Number::kCurrency) &&
                     (y.kind == Number::kInteger || y.kind == Number::kCurrency);
  if (exact) {
    // In ten-thousandths, where both are whole numbers.
    auto scaled = [](const Number& n) {
      return n.kind == Number::kCurrency ? static_cast<Wide>(n.integer) : static_cast<Wide>(n.integer) * Currency::kScale;
    };
    // Currency 1.5 against the integer 2 compares 15000 with 20000. The scaling is done in 128
    // bits because a large int64 times the scale would not fit in 64.
    return Order(scaled(x), scaled(y));
  }
  // At least one side is a real or a date here, so both are compared as doubles.
  return Order(x.Real(), y.Real());
}

}  // namespace vcl
