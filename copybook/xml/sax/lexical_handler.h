// vq::xml::sax::LexicalHandler: the document's lexical events: document type,
// entities, CDATA sections and comments.
#pragma once

#include "classlib/string.h"
#include "copybook/xml/sax/counted_handler.h"

namespace vq::xml::sax {

class LexicalHandler : public CountedHandler {
 public:
  virtual void startDTD(const String& name, const String& publicId, const String& systemId) = 0;
  virtual void endDTD() = 0;
  virtual void startEntity(const String& name) = 0;
  virtual void endEntity(const String& name) = 0;
  virtual void startCDATA() = 0;
  virtual void endCDATA() = 0;
  virtual void comment(const String& text) = 0;

 protected:
  ~LexicalHandler() = default;
};

}  // namespace vq::xml::sax
