/*
 * Builds Variant values, reads arrays and supplies the helpers shared by the conversions and
 * operators. A value is a kind tag plus a payload, and several kinds share one payload type, so
 * the tag alone tells a Currency from an integer or a date from a float. GroupOf folds the tags
 * into the groups that the other sources switch on. Failures go through VarCastError and
 * VarInvalidOp, so they surface as EVariantTypeCastError.
 */
#include "platform/vcl/rtl/variant.h"

#include <utility>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/vcl/rtl/variant_access.h"

namespace vcl {

// Widened to double for storage; the varSingle tag is what later makes VarToStr write fewer
// digits.
Variant::Variant(float value) : type_(varSingle), value_(static_cast<double>(value)) {}
Variant::Variant(double value) : type_(varDouble), value_(value) {}
Variant::Variant(Currency value) : type_(varCurrency), value_(value.Raw()) {}
Variant::Variant(String value) : type_(varUString), value_(std::move(value)) {}
Variant::Variant(const char16_t* value) : Variant(String(value)) {}
Variant::Variant(AnsiString value) : type_(varString), value_(std::move(value)) {}
Variant::Variant(const char* value) : Variant(AnsiString(value)) {}

// The kind is checked first because Elements reads the array payload, which other kinds don't
// hold. The reference points into elements shared between copies, so it stays valid while one
// Variant holding them lives.
const Variant& Variant::operator[](int32_t index) const {
  if (!VarIsArray(*this)) VarInvalidOp();
  const Elements& elements = VariantAccess::Elements(*this);
  if (index < 0 || static_cast<size_t>(index) >= elements.size()) throw EVariantTypeCastError(SVarArrayBounds);
  return elements[static_cast<size_t>(index)];
}

Variant Null() { return VariantAccess::MakeInteger(varNull, 0); }

Variant Unassigned() { return Variant(); }

// Goes through MakeReal because the public constructor from double would tag the value varDouble.
Variant VarFromDateTime(TDateTime value) { return VariantAccess::MakeReal(varDate, value); }

Variant VarArrayOf(std::initializer_list<Variant> values) { return VariantAccess::MakeArray({values}); }

Variant VarArrayOf(const std::vector<Variant>& values) { return VariantAccess::MakeArray(values); }

int32_t VarArrayLowBound(const Variant& value, int32_t dimension) {
  if (!VarIsArray(value)) VarInvalidOp();
  if (dimension != 1) throw EVariantTypeCastError(SVarArrayBounds);
  return 0;
}

int32_t VarArrayHighBound(const Variant& value, int32_t dimension) {
  if (!VarIsArray(value)) VarInvalidOp();
  if (dimension != 1) throw EVariantTypeCastError(SVarArrayBounds);
  // An empty array gives -1, so a loop from the low to the high bound runs zero times.
  return static_cast<int32_t>(VariantAccess::Elements(value).size()) - 1;
}

VarGroup GroupOf(TVarType type) {
  // varArray is a flag combined with an element kind (0x2000 | 0x000C = 0x200C), so it is tested
  // as a bit before the switch, where the combined value would match no case.
  if (type & varArray) return VarGroup::kArray;
  switch (type) {
    case varEmpty: return VarGroup::kEmpty;
    case varNull: return VarGroup::kNull;
    case varBoolean: return VarGroup::kBoolean;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return VarGroup::kInteger;
    case varCurrency: return VarGroup::kCurrency;
    case varSingle:
    case varDouble: return VarGroup::kFloat;
    case varDate: return VarGroup::kDate;
    case varUString: return VarGroup::kString;
    case varString: return VarGroup::kAnsiString;
    default: return VarGroup::kOther;
  }
}

String VarTypeName(TVarType type) {
  if (type & varArray) return u"Array";
  switch (type) {
    case varEmpty: return u"Empty";
    case varNull: return u"Null";
    case varSmallint: return u"Smallint";
    case varInteger: return u"Integer";
    case varSingle: return u"Single";
    case varDouble: return u"Double";
    case varCurrency: return u"Currency";
    case varDate: return u"Date";
    case varBoolean: return u"Boolean";
    case varShortInt: return u"ShortInt";
    case varByte: return u"Byte";
    case varWord: return u"Word";
    case varLongWord: return u"LongWord";
    case varInt64: return u"Int64";
    case varString: return u"String";
    case varUString: return u"UnicodeString";
    default: return u"Unknown";
  }
}

void VarCastError(const Variant& value, TVarType target) {
  throw EVariantTypeCastError(SVarTypeCast, {VarTypeName(value.Type()), VarTypeName(target)});
}

void VarInvalidOp() { throw EVariantTypeCastError(SVarInvalidOp); }

// Only for the two text kinds; any other kind makes std::get throw std::bad_variant_access, so
// callers check the group first.
String TextOf(const Variant& v) {
  return v.Type() == varString ? FromAnsi(VariantAccess::AnsiText(v)) : VariantAccess::Text(v);
}

}  // namespace vcl
