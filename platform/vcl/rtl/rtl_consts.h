// The run-time library's and the variants' own message texts (ids 64000 to 64199).
// Registered in the resource-string registry from its first use.
#pragma once

#include <span>

#include "platform/vcl/rtl/res_string.h"

namespace vcl {

// Conversions and formatting.
inline constexpr ResString SInvalidInteger{64000, "SInvalidInteger", u"'%s' is not a valid integer value"};
// %s stands for the refused text, as in the other conversion messages that quote their input.
inline constexpr ResString SInvalidFloat{64001, "SInvalidFloat", u"'%s' is not a valid floating point value"};
inline constexpr ResString SInvalidCurrency{64002, "SInvalidCurrency", u"'%s' is not a valid currency value"};
inline constexpr ResString SInvalidBoolean{64003, "SInvalidBoolean", u"'%s' is not a valid Boolean value"};
inline constexpr ResString SInvalidDateTime{64004, "SInvalidDateTime", u"'%s' is not a valid date and time"};
// This text and the one for times have no placeholder, so the message does not show the refused
// parts.
inline constexpr ResString SDateEncodeError{64005, "SDateEncodeError", u"Invalid argument to date encode"};
inline constexpr ResString STimeEncodeError{64006, "STimeEncodeError", u"Invalid argument to time encode"};
// Takes two integers, unlike its neighbours, which take one string or nothing.
inline constexpr ResString SInvalidTimeStamp{64007, "SInvalidTimeStamp", u"'%d.%d' is not a valid time stamp"};
inline constexpr ResString SDateTimeRange{64008, "SDateTimeRange", u"Date and time value out of range"};
// Here %s is the format itself, not the value that was to be formatted.
inline constexpr ResString SInvalidFormat{64009, "SInvalidFormat", u"Format '%s' invalid or incompatible with argument"};
inline constexpr ResString SArgumentMissing{64010, "SArgumentMissing", u"No argument for format '%s'"};
inline constexpr ResString SInvalidBcd{64011, "SInvalidBcd", u"'%s' is not a valid BCD value"};
inline constexpr ResString SBcdOverflow{64012, "SBcdOverflow", u"BCD overflow"};
// Differs from SInvalidBcd in having no placeholder: it serves where there is no text to quote.
inline constexpr ResString SInvalidBcdValue{64013, "SInvalidBcdValue", u"Invalid BCD value"};
// Arithmetic.
inline constexpr ResString SOverflow{64020, "SOverflow", u"Arithmetic overflow"};
// Kept apart from SZeroDivide, whose text speaks of floating point division.
inline constexpr ResString SDivByZero{64021, "SDivByZero", u"Division by zero"};
inline constexpr ResString SZeroDivide{64022, "SZeroDivide", u"Floating point division by zero"};
// Control flow and the system.
inline constexpr ResString SOperationAborted{64030, "SOperationAborted", u"Operation aborted"};
inline constexpr ResString SAbstractError{64031, "SAbstractError", u"Abstract operation called"};
// %d takes the error number; SUnkOSError is the form without one.
inline constexpr ResString SOSError{64032, "SOSError", u"A call to an operating system function failed with error %d"};
inline constexpr ResString SUnkOSError{64033, "SUnkOSError", u"A call to an operating system function failed"};
// Variants.
inline constexpr ResString SVarTypeCast{64100, "SVarTypeCast", u"Cannot convert a variant of type %s to type %s"};
// The variant texts start again at 64100, which leaves room in the groups before them. A new text
// needs an id that is still free and an entry in RtlResStrings.
inline constexpr ResString SVarInvalidOp{64101, "SVarInvalidOp", u"Invalid variant operation"};
// Names neither the index nor the bounds, since the text has no placeholder.
inline constexpr ResString SVarArrayBounds{64102, "SVarArrayBounds", u"Variant array index out of bounds"};

// Every text above, for the registry.
std::span<const ResString> RtlResStrings();

}  // namespace vcl
