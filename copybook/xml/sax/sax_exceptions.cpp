/*
 * Turns failed component results into the SAX layer's exceptions. checkSaxResult is the way in:
 * two codes get exception types of their own, and other failures become a SaxException around a
 * ResultException. Those two types answer their code again from getResult, so it survives the
 * trip.
 */
#include "copybook/xml/sax/sax_exceptions.h"

namespace vq::xml::sax {

namespace {
constexpr HRESULT kNotSupported = static_cast<HRESULT>(0x80004007);
constexpr HRESULT kNotRecognized = static_cast<HRESULT>(0x80004008);

// Keeps only the result and the description, so the wrapped exception's own type is lost but the
// caught object need not outlive its handler.
Reference<Exception> copyOf(const Exception& wrapped) {
  return Reference<Exception>(new ResultException(wrapped.getResult(), wrapped.getDescription()));
}
}  // namespace

SaxException::SaxException() = default;
SaxException::SaxException(const String& message) : m_message(message) {}
SaxException::SaxException(const Exception& wrapped) : m_wrapped(copyOf(wrapped)), m_isWrapping(true) {}
SaxException::SaxException(const String& message, const Exception& wrapped)
    : m_message(message), m_wrapped(copyOf(wrapped)), m_isWrapping(true) {}
SaxException::SaxException(const SaxException& other)
    : Exception(other), m_message(other.m_message), m_wrapped(other.m_wrapped), m_isWrapping(other.m_isWrapping) {}
SaxException::~SaxException() = default;

String SaxException::getDescription() const {
  // An own message wins; without one the wrapped exception's description is answered.
  if (m_message.getLength() > 0 || !m_isWrapping || !m_wrapped) return m_message;
  return m_wrapped->getDescription();
}

NotRecognizedException::~NotRecognizedException() = default;
HRESULT NotRecognizedException::getResult() const { return kNotRecognized; }

NotSupportedException::~NotSupportedException() = default;
HRESULT NotSupportedException::getResult() const { return kNotSupported; }

ParseException::ParseException(const String& message, const String& publicId, const String& systemId,
                               int32_t lineNumber, int32_t columnNumber)
    : SaxException(message),
      m_publicId(publicId),
      m_systemId(systemId),
      m_lineNumber(lineNumber),
      m_columnNumber(columnNumber) {}
ParseException::~ParseException() = default;

HRESULT checkSaxResult(HRESULT result, const String& message) {
  if (result >= 0) return result;
  if (result == kNotSupported) throw NotSupportedException(message);
  if (result == kNotRecognized) throw NotRecognizedException(message);
  // The message goes into the wrapped exception and m_message stays empty, so getDescription finds
  // the text there.
  throw SaxException(ResultException(result, message));
}

}  // namespace vq::xml::sax
