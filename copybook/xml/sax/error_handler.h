// vq::xml::sax::ErrorHandler: the reader's warnings, errors and fatal errors. An
// exception thrown from any operation stops the parse.
#pragma once

#include "copybook/xml/sax/counted_handler.h"
#include "copybook/xml/sax/sax_exceptions.h"

namespace vq::xml::sax {

class ErrorHandler : public CountedHandler {
 public:
  virtual void warning(const ParseException& exception) = 0;
  virtual void error(const ParseException& exception) = 0;
  virtual void fatalError(const ParseException& exception) = 0;

 protected:
  ~ErrorHandler() = default;
};

}  // namespace vq::xml::sax
