// Three-way comparison of two variants for the expression evaluator (unit Vlparser):
// -1, 0 or 1, or -100 when the comparison is undefined (a null on either side, or an
// unassigned left value), which the evaluator turns into false.
//
// The kind of the left value decides: numbers, Booleans and currency go to the
// platform's comparison (vcl::VarCompareValue), texts to the locale's comparison of
// both sides as texts, dates to a comparison of both as day numbers (-1 when the right
// value is no number). Other left kinds (8-bit signed, 32-bit unsigned and 64-bit
// integers, arrays) raise a plain vcl::Exception "Bad variant type". Thread-safe.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/rtl/variant.h"

namespace vl {

W64DACORE_API int32_t VariantCompareCase(const vcl::Variant& left, const vcl::Variant& right, bool case_sensitive);
// Case-sensitive.
W64DACORE_API int32_t VariantCompare(const vcl::Variant& left, const vcl::Variant& right);

}  // namespace vl
