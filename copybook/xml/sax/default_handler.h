// vq::xml::sax::DefaultHandler: a vq::Object that serves all five handler interfaces
// and answers every operation with no effect; the entity resolver answers none. The
// base of the executor's content handler. Thread safety is the subclass's.
#pragma once

#include "classlib/object.h"
#include "copybook/xml/sax/content_handler.h"
#include "copybook/xml/sax/dtd_handler.h"
#include "copybook/xml/sax/entity_resolver.h"
#include "copybook/xml/sax/error_handler.h"
#include "copybook/xml/sax/lexical_handler.h"

namespace vq::xml::sax {

// Each interface brings its own CountedHandler base, so the object holds five of them and a direct
// conversion to CountedHandler is ambiguous; convert to one of the interfaces first. Their
// destructors are protected, so an object cannot be deleted through an interface pointer and its
// life ends through Release.
class DefaultHandler : public Object,
                       public EntityResolver,
                       public DTDHandler,
                       public ContentHandler,
                       public ErrorHandler,
                       public LexicalHandler {
 public:
  DefaultHandler();
  ~DefaultHandler() override;

  // One count for the object and every interface.
  uint32_t AddRef() override { return InternalAddRef(); }
  // This one override answers Release for all five interfaces, so a reference taken through one
  // may be given back through another.
  uint32_t Release() override { return InternalRelease(); }

  Reference<InputSource> resolveEntity(const String& publicId, const String& systemId) override;

  void notationDecl(const String& name, const String& publicId, const String& systemId) override;
  void unparsedEntityDecl(const String& name, const String& publicId, const String& systemId,
                          const String& notationName) override;

  // The base does not store the locator. A subclass that reports positions must keep the pointer
  // itself, allow for null, and not use it after the parse.
  void setDocumentLocator(Locator* locator) override;
  void startDocument() override;
  void endDocument() override;
  void startPrefixMapping(const String& prefix, const String& uri) override;
  void endPrefixMapping(const String& prefix) override;
  // The attribute list is valid only until this call returns, so an override must copy what it
  // needs later.
  void startElement(const String& uri, const String& localName, const String& qName,
                    const Attributes& attributes) override;
  void endElement(const String& uri, const String& localName, const String& qName) override;
  void characters(const String& text) override;
  void ignorableWhitespace(const String& text) override;
  void processingInstruction(const String& target, const String& data) override;
  void skippedEntity(const String& name) override;

  void warning(const ParseException& exception) override;
  void error(const ParseException& exception) override;
  // Separate from error: overriding one does not catch the other.
  void fatalError(const ParseException& exception) override;

  void startDTD(const String& name, const String& publicId, const String& systemId) override;
  void endDTD() override;
  void startEntity(const String& name) override;
  void endEntity(const String& name) override;
  void startCDATA() override;
  void endCDATA() override;
  void comment(const String& text) override;
};

}  // namespace vq::xml::sax
