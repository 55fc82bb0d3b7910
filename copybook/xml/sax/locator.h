// vq::xml::sax::Locator: where in the document the reader is, as the content
// handler's setDocumentLocator hands it over. Operations raise the SAX layer's
// exceptions. One thread.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

namespace vq::xml::sax {

class Locator : public Object {
 public:
  virtual String getPublicId() const = 0;
  virtual String getSystemId() const = 0;
  virtual int32_t getLineNumber() const = 0;
  virtual int32_t getColumnNumber() const = 0;
};

}  // namespace vq::xml::sax
