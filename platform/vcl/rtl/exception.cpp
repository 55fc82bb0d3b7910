/*
 * Builds exception messages and raises the library's standard errors. Every constructor that takes
 * a message ends in SetMessage, which keeps the UTF-16 text and the bytes behind what() in step.
 */
#include "platform/vcl/rtl/exception.h"

#include <utility>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_core.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/win32/win_types.h"

namespace vcl {
namespace {

// A message whose text does not fit its arguments stays unformatted: raising
// EConvertError from inside another raise would hide the error being raised.
String FillMessage(std::u16string_view format, std::initializer_list<FormatArg> args) {
  String out;
  std::u16string_view spec;
  // A fault discards whatever is in out, so the caller sees the raw format and never a half-filled
  // text.
  if (FormatInto(out, format, args, spec) != FormatFault::kNone) return String(format);
  return out;
}

}  // namespace

Exception::Exception(String message) { SetMessage(std::move(message)); }

Exception::Exception(std::u16string_view format, std::initializer_list<FormatArg> args) {
  SetMessage(FillMessage(format, args));
}

// The text is not run through the formatter, so a percent sign in it stays as it is.
Exception::Exception(const ResString& message) { SetMessage(LoadResString(message)); }

Exception::Exception(const ResString& format, std::initializer_list<FormatArg> args) {
  SetMessage(FillMessage(LoadResString(format), args));
}

Exception::~Exception() = default;

void Exception::SetMessage(String message) {
  // Converted first, because the move on the next line empties message.
  what_ = ToAnsi(message);
  message_ = std::move(message);
}

String Exception::ClassName() const { return UnqualifiedTypeName(typeid(Exception)); }

// Copies only the Exception part. A derived class that does not go through ExceptionClass would be
// sliced here.
std::shared_ptr<Exception> Exception::Clone() const { return std::make_shared<Exception>(*this); }

void Abort() { throw EAbort(SOperationAborted); }

void AbstractError() { throw EAbstractError(SAbstractError); }

void RaiseLastOSError() {
  // Read before anything else, since building the message could make calls that overwrite the
  // thread's last error.
  const DWORD code = GetLastError();
  // With code 0 there is no number to report, so the text without an argument is used.
  EOSError error = code != 0 ? EOSError(SOSError, {code}) : EOSError(SUnkOSError);
  error.SetErrorCode(code);
  throw error;
}

}  // namespace vcl
