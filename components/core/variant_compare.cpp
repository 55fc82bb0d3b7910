/*
 * Picks a comparison by the kind of the left value and brings each outcome down to one small
 * integer. VariantCompare only fixes the case flag; VariantCompareCase filters out nulls first,
 * then hands over to the platform, the date helper or the locale's text functions. No state is
 * kept between calls.
 */
#include "components/core/variant_compare.h"

#include "components/core/vlconst.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

constexpr int32_t kUndefined = -100;

int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int32_t PlatformCompare(const vcl::Variant& left, const vcl::Variant& right) {
  switch (vcl::VarCompareValue(left, right)) {
    case vcl::vrEqual: return 0;
    case vcl::vrGreaterThan: return 1;
    // Whatever is neither equal nor greater counts as below, including a result that only says the
    // values differ.
    default: return -1;
  }
}

int32_t CompareDates(const vcl::Variant& left, const vcl::Variant& right) {
  double l = vcl::VarToDouble(left);
  double r = 0;
  try {
    r = vcl::VarToDouble(right);
  } catch (const vcl::Exception&) {
    return -1;  // a right value that is no number orders below, as a failed test would
  }
  if (l == r) return 0;
  return l > r ? 1 : -1;
}

}  // namespace

int32_t VariantCompareCase(const vcl::Variant& left, const vcl::Variant& right, bool case_sensitive) {
  // Only the left side is tested for unassigned, so 5 against an unassigned right goes on to the
  // platform.
  if (vcl::VarIsNull(right) || vcl::VarIsNull(left) || vcl::VarIsEmpty(left)) return kUndefined;
  switch (vcl::VarType(left)) {
    // Each number already holds a value of its own kind.
    case vcl::varSmallint:
    case vcl::varInteger:
    case vcl::varError:
    case vcl::varByte:
    case vcl::varWord:
    case vcl::varSingle:
    case vcl::varDouble:
    case vcl::varCurrency:
    case vcl::varBoolean:
    case vcl::varVariant:
      return PlatformCompare(left, right);
    case vcl::varDate:
      return CompareDates(left, right);
    case vcl::varOleStr:
    case vcl::varString:
    case vcl::varUString: {
      // The platform compares two texts exactly so, without copying them.
      const vcl::TVarType right_type = vcl::VarType(right);
      if (case_sensitive && left.Type() != vcl::varOleStr && (right_type == vcl::varUString || right_type == vcl::varString)) {
        return PlatformCompare(left, right);
      }
      vcl::String l = vcl::VarToStr(left);
      vcl::String r = vcl::VarToStr(right);
      // The text functions promise only the sign of their result, so it is cut to -1, 0 or 1.
      return Sign(case_sensitive ? vcl::AnsiCompareStr(l, r) : vcl::AnsiCompareText(l, r));
    }
    default:
      throw vcl::Exception(SVlBadVariantType);
  }
}

int32_t VariantCompare(const vcl::Variant& left, const vcl::Variant& right) {
  return VariantCompareCase(left, right, true);
}

}  // namespace vl
