// vq::xml::sax::ContentHandler: the document's content in document order. An
// exception thrown from any operation stops the parse.
#pragma once

#include "classlib/string.h"
#include "copybook/xml/sax/attributes.h"
#include "copybook/xml/sax/counted_handler.h"
#include "copybook/xml/sax/locator.h"

namespace vq::xml::sax {

class ContentHandler : public CountedHandler {
 public:
  // The locator (null when the reader has none) stays valid for the parse.
  virtual void setDocumentLocator(Locator* locator) = 0;
  virtual void startDocument() = 0;
  virtual void endDocument() = 0;
  virtual void startPrefixMapping(const String& prefix, const String& uri) = 0;
  virtual void endPrefixMapping(const String& prefix) = 0;
  virtual void startElement(const String& uri, const String& localName, const String& qName,
                            const Attributes& attributes) = 0;
  virtual void endElement(const String& uri, const String& localName, const String& qName) = 0;
  virtual void characters(const String& text) = 0;
  virtual void ignorableWhitespace(const String& text) = 0;
  virtual void processingInstruction(const String& target, const String& data) = 0;
  virtual void skippedEntity(const String& name) = 0;

 protected:
  ~ContentHandler() = default;
};

}  // namespace vq::xml::sax
