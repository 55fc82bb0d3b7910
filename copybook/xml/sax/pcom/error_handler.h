// vq::xml::sax::pcom::ErrorHandler: IVQSaxErrorHandler over a class-library error
// handler: each report becomes a ParseException built from the component's error
// record (message, public id, system id, line, column, read in that order). Holds one
// reference to the handler; an exception becomes the result through the component
// barrier. Used by the parsing thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/error_handler.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class ErrorHandler : public Object, public IVQSaxErrorHandler {
 public:
  explicit ErrorHandler(sax::ErrorHandler* handler) : m_handler(handler) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT Warning(IVQSaxParseError* error) override;
  HRESULT Error(IVQSaxParseError* error) override;
  HRESULT FatalError(IVQSaxParseError* error) override;

 private:
  template <class Report>
  HRESULT pass(IVQSaxParseError* error, Report report);

  Reference<sax::ErrorHandler> m_handler;
};

}  // namespace vq::xml::sax::pcom
