// The simple exceptions of the library: E_FAIL and a fixed meaning each.
//
// Each class has a default constructor (empty description) and a copy constructor;
// those that are thrown with a text also take a description. The registered-only
// classes at the end have no code of their own in this system: they exist so that
// each row of the class table names a type of its own. All immutable; nothing here
// blocks.
#pragma once

#include <cstdint>

#include "classlib/exception.h"
#include "classlib/vqcl_api.h"

namespace vq {

// compareTo given an object of another kind.
class VQCL_API CastFailedException : public Exception {
 public:
  CastFailedException() = default;
  CastFailedException(const CastFailedException& other) = default;
  ~CastFailedException() override;
};

// A class registry lookup found nothing; the description is the name.
class VQCL_API ClassNotFoundException : public Exception {
 public:
  ClassNotFoundException() = default;
  ClassNotFoundException(const ClassNotFoundException& other) = default;
  explicit ClassNotFoundException(const String& description) : Exception(description) {}
  ~ClassNotFoundException() override;
};

// clone of a class that does not support copying.
class VQCL_API CloneNotSupportedException : public Exception {
 public:
  CloneNotSupportedException() = default;
  CloneNotSupportedException(const CloneNotSupportedException& other) = default;
  ~CloneNotSupportedException() override;
};

// vq::Class::newInstance of a class without creator.
class VQCL_API IllegalAccessException : public Exception {
 public:
  IllegalAccessException() = default;
  IllegalAccessException(const IllegalAccessException& other) = default;
  ~IllegalAccessException() override;
};

// An operation out of turn (an iterator, a thread started twice).
class VQCL_API IllegalStateException : public Exception {
 public:
  IllegalStateException() = default;
  IllegalStateException(const IllegalStateException& other) = default;
  explicit IllegalStateException(const String& description) : Exception(description) {}
  ~IllegalStateException() override;
};

// An index or range outside the valid one.
class VQCL_API RangeErrorException : public Exception {
 public:
  RangeErrorException() = default;
  RangeErrorException(const RangeErrorException& other) = default;
  ~RangeErrorException() override;
};

// A write to a read-only buffer.
class VQCL_API ReadOnlyException : public Exception {
 public:
  ReadOnlyException() = default;
  ReadOnlyException(const ReadOnlyException& other) = default;
  ~ReadOnlyException() override;
};

// An operation the class does not offer.
class VQCL_API UnsupportedOperationException : public Exception {
 public:
  UnsupportedOperationException() = default;
  UnsupportedOperationException(const UnsupportedOperationException& other) = default;
  ~UnsupportedOperationException() override;
};

// A file path that cannot be built.
class VQCL_API InvalidPathException : public Exception {
 public:
  InvalidPathException() = default;
  explicit InvalidPathException(const String& description) : Exception(description) {}
  InvalidPathException(const InvalidPathException& other) = default;
  ~InvalidPathException() override;
};

// A failure that the platform reported outside the library, with its code (0 by
// default). Base of the integer errors; not thrown by itself.
class VQCL_API ExternalException : public Exception {
 public:
  ExternalException() = default;
  ExternalException(const ExternalException& other) = default;
  ~ExternalException() override;

  int32_t getExternalCode() const { return m_externalCode; }

 private:
  int32_t m_externalCode = 0;
};

// Base of the integer errors.
class VQCL_API IntErrorException : public ExternalException {
 public:
  IntErrorException() = default;
  IntErrorException(const IntErrorException& other) = default;
  ~IntErrorException() override;
};

// Integer division by zero.
class VQCL_API IntDivByZeroException : public IntErrorException {
 public:
  IntDivByZeroException() = default;
  IntDivByZeroException(const IntDivByZeroException& other) = default;
  ~IntDivByZeroException() override;
};

// Integer overflow.
class VQCL_API IntOverflowException : public IntErrorException {
 public:
  IntOverflowException() = default;
  IntOverflowException(const IntOverflowException& other) = default;
  ~IntOverflowException() override;
};

// Registered by name only.

class VQCL_API AccessViolationException : public Exception {
 public:
  ~AccessViolationException() override;
};

class VQCL_API ArrayBoundsException : public Exception {
 public:
  ~ArrayBoundsException() override;
};

class VQCL_API IllegalInstructionException : public Exception {
 public:
  ~IllegalInstructionException() override;
};

class VQCL_API MathDivByZeroException : public Exception {
 public:
  ~MathDivByZeroException() override;
};

class VQCL_API MathErrorException : public Exception {
 public:
  ~MathErrorException() override;
};

class VQCL_API MathInvalidOpException : public Exception {
 public:
  ~MathInvalidOpException() override;
};

class VQCL_API MathOverflowException : public Exception {
 public:
  ~MathOverflowException() override;
};

class VQCL_API MathUnderflowException : public Exception {
 public:
  ~MathUnderflowException() override;
};

class VQCL_API StackOverflowException : public Exception {
 public:
  ~StackOverflowException() override;
};

class VQCL_API UserAbortException : public Exception {
 public:
  ~UserAbortException() override;
};

}  // namespace vq
