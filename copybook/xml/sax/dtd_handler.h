// vq::xml::sax::DTDHandler: notations and unparsed entities that a document type
// declares.
#pragma once

#include "classlib/string.h"
#include "copybook/xml/sax/counted_handler.h"

namespace vq::xml::sax {

class DTDHandler : public CountedHandler {
 public:
  virtual void notationDecl(const String& name, const String& publicId, const String& systemId) = 0;
  virtual void unparsedEntityDecl(const String& name, const String& publicId, const String& systemId,
                                  const String& notationName) = 0;

 protected:
  ~DTDHandler() = default;
};

}  // namespace vq::xml::sax
