// The run-time library's exception classes and the calls that raise them. The
// data-layer classes are the database run-time's.
//
// Abort raises EAbort, the silent exception that handlers let pass without a message.
// AbstractError is the body of every abstract operation (a virtual whose base must
// not be reached). RaiseLastOSError raises EOSError for the calling thread's last
// Windows-API error.
#pragma once

#include <cstdint>

#include "platform/vcl/rtl/exception.h"

namespace vcl {

class EAbort : public ExceptionClass<EAbort, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EConvertError : public ExceptionClass<EConvertError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EListError : public ExceptionClass<EListError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EInvalidCast : public ExceptionClass<EInvalidCast, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EAbstractError : public ExceptionClass<EAbstractError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// ErrorCode: the Windows-API error number.
class EOSError : public ExceptionClass<EOSError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
  uint32_t ErrorCode() const { return error_code_; }
  void SetErrorCode(uint32_t code) { error_code_ = code; }

 private:
  uint32_t error_code_ = 0;
};

// ErrorCode: the I/O error number of the failed file operation.
class EInOutError : public ExceptionClass<EInOutError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
  int32_t ErrorCode() const { return error_code_; }
  void SetErrorCode(int32_t code) { error_code_ = code; }

 private:
  int32_t error_code_ = 0;
};

class EComponentError : public ExceptionClass<EComponentError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EReadError : public ExceptionClass<EReadError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EWriteError : public ExceptionClass<EWriteError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// Every failed variant conversion or operation.
class EVariantTypeCastError : public ExceptionClass<EVariantTypeCastError, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// Real division by zero.
class EZeroDivide : public ExceptionClass<EZeroDivide, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// Integer division (div, mod) by zero.
class EDivByZero : public ExceptionClass<EDivByZero, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

// A result past the range of its type (Currency, 64-bit integers, rounding).
class EOverflow : public ExceptionClass<EOverflow, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

class EBcdException : public ExceptionClass<EBcdException, Exception> {
 public:
  using ExceptionClass::ExceptionClass;
};

[[noreturn]] void Abort();
[[noreturn]] void AbstractError();
[[noreturn]] void RaiseLastOSError();

}  // namespace vcl
