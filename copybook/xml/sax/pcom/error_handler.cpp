/*
 * Converts the component's error records into ParseExceptions and hands them to a class-library
 * handler. The three severities share pass(), which differs only in the handler method called at
 * the end. The exception is passed as an argument, not thrown; parsing is affected only through
 * the result returned to the component.
 */
#include "copybook/xml/sax/pcom/error_handler.h"

#include "classlib/com_barrier.h"
#include "copybook/xml/sax/sax_exceptions.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(ErrorHandler)
  VQ_INTERFACE_ENTRY(IVQSaxErrorHandler, IID_IVQSaxErrorHandler)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

namespace {

// Takes the getter as a member pointer, so one helper serves the message and both ids.
String textOf(IVQSaxParseError* error, HRESULT (IVQSaxParseError::*get)(const char16_t**)) {
  const char16_t* text = nullptr;
  checkSaxResult((error->*get)(&text));
  return String(text);
}

int32_t numberOf(IVQSaxParseError* error, HRESULT (IVQSaxParseError::*get)(int32_t*)) {
  int32_t number = 0;
  checkSaxResult((error->*get)(&number));
  return number;
}

}  // namespace

template <class Report>
HRESULT ErrorHandler::pass(IVQSaxParseError* error, Report report) {
  if (!error) return E_POINTER;
  // The record is read inside the barrier: if a getter fails, checkSaxResult raises, the handler
  // is not called and the failure becomes the result.
  return comBarrier([&] {
    String message = textOf(error, &IVQSaxParseError::GetMessage);
    String publicId = textOf(error, &IVQSaxParseError::GetPublicId);
    String systemId = textOf(error, &IVQSaxParseError::GetSystemId);
    int32_t line = numberOf(error, &IVQSaxParseError::GetLineNumber);
    int32_t column = numberOf(error, &IVQSaxParseError::GetColumnNumber);
    // The ParseException is a temporary that ends with this call, so a handler must copy what it
    // wants to keep.
    report(ParseException(message, publicId, systemId, line, column));
  });
}

HRESULT ErrorHandler::Warning(IVQSaxParseError* error) {
  return pass(error, [&](const ParseException& e) { m_handler->warning(e); });
}

HRESULT ErrorHandler::Error(IVQSaxParseError* error) {
  return pass(error, [&](const ParseException& e) { m_handler->error(e); });
}

HRESULT ErrorHandler::FatalError(IVQSaxParseError* error) {
  return pass(error, [&](const ParseException& e) { m_handler->fatalError(e); });
}

}  // namespace vq::xml::sax::pcom
