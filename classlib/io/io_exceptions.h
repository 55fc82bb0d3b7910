// The stream exceptions of vq::io: IoException (a stream failure, e.g. "stream write
// error", "stream closed"), and TimeoutException (an IoException) and
// UnexpectedEOFException (not one), which are registered and creatable but thrown by
// no code of this system. All answer E_FAIL; immutable; nothing here blocks.
#pragma once

#include "classlib/exception.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API IoException : public Exception {
 public:
  IoException() = default;
  IoException(const IoException& other) = default;
  explicit IoException(const String& description) : Exception(description) {}
  ~IoException() override;
};

class VQCL_API TimeoutException : public IoException {
 public:
  TimeoutException() = default;
  TimeoutException(const TimeoutException& other) = default;
  ~TimeoutException() override;
};

class VQCL_API UnexpectedEOFException : public Exception {
 public:
  UnexpectedEOFException() = default;
  UnexpectedEOFException(const UnexpectedEOFException& other) = default;
  ~UnexpectedEOFException() override;
};

}  // namespace vq::io
