// The exceptions of the executor's SAX layer, all vq::Exceptions thrown by value:
//   SaxException: a message, or a wrapped exception (a flag says which); the
//     description is the message when it is not empty or when nothing is wrapped,
//     else the wrapped exception's description; result E_FAIL.
//   NotRecognizedException (0x80004008) and NotSupportedException (0x80004007):
//     SaxExceptions for a feature or property the reader does not know or keeps.
//   ParseException: a SaxException with the public id, system id, line and column of
//     the reader's warning or error.
// And checkSaxResult, the one mapping of a reader component's failed result.
// Immutable once made; nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/exception.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"

namespace vq::xml::sax {

class SaxException : public Exception {
 public:
  SaxException();
  explicit SaxException(const String& message);
  // Wraps a copy of `wrapped` (its description and result).
  explicit SaxException(const Exception& wrapped);
  SaxException(const String& message, const Exception& wrapped);
  SaxException(const SaxException& other);
  ~SaxException() override;

  String getDescription() const override;
  String getMessage() const { return m_message; }
  // The wrapped exception, or null.
  Reference<Exception> getException() const { return m_wrapped; }
  bool isWrapping() const { return m_isWrapping; }

 private:
  String m_message;
  Reference<Exception> m_wrapped;
  bool m_isWrapping = false;
};

class NotRecognizedException : public SaxException {
 public:
  using SaxException::SaxException;
  NotRecognizedException(const NotRecognizedException& other) = default;
  ~NotRecognizedException() override;
  HRESULT getResult() const override;
};

class NotSupportedException : public SaxException {
 public:
  using SaxException::SaxException;
  NotSupportedException(const NotSupportedException& other) = default;
  ~NotSupportedException() override;
  HRESULT getResult() const override;
};

class ParseException : public SaxException {
 public:
  ParseException(const String& message, const String& publicId, const String& systemId, int32_t lineNumber,
                 int32_t columnNumber);
  ParseException(const ParseException& other) = default;
  ~ParseException() override;

  String getPublicId() const { return m_publicId; }
  String getSystemId() const { return m_systemId; }
  int32_t getLineNumber() const { return m_lineNumber; }
  int32_t getColumnNumber() const { return m_columnNumber; }

 private:
  String m_publicId;
  String m_systemId;
  int32_t m_lineNumber;
  int32_t m_columnNumber;
};

// Answers a result of 0 or more; for a failure raises NotSupportedException
// (0x80004007) or NotRecognizedException (0x80004008) with `message`, and for any
// other negative result a SaxException wrapping vq::ResultException(result, message).
HRESULT checkSaxResult(HRESULT result, const String& message);
// The same with an empty message, made only for a failure: the adapters check a
// result for every attribute they read.
inline HRESULT checkSaxResult(HRESULT result) { return result >= 0 ? result : checkSaxResult(result, String()); }

}  // namespace vq::xml::sax
