/*
 * Gathers the constants of rtl_consts.h into the one table that the registry's constructor enters.
 */
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {

// The table is static, so the span stays valid after the return. A constant left out here has no
// text when looked up by id alone.
std::span<const ResString> RtlResStrings() {
  static constexpr ResString kTable[] = {
      SInvalidInteger, SInvalidFloat, SInvalidCurrency,  SInvalidBoolean, SInvalidDateTime, SDateEncodeError,
      STimeEncodeError, SInvalidTimeStamp, SDateTimeRange, SInvalidFormat, SArgumentMissing, SInvalidBcd,
      SBcdOverflow, SInvalidBcdValue,    SOverflow,       SDivByZero,       SZeroDivide,     SOperationAborted, SAbstractError,
      SOSError,        SUnkOSError,     SVarTypeCast,     SVarInvalidOp,   SVarArrayBounds,
  };
  return kTable;
}

}  // namespace vcl
