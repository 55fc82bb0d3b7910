// EventBridge: the Xerces side of one parse. It takes every Xerces callback, hands
// it on to the caller's handlers through their component interfaces, and enforces
// the component's lockdown: every resource that Xerces asks to resolve is refused, an
// element in a namespace is an error (the vocabulary has none, and dynamic
// validation would pass it unchecked), and a document type with a subset is refused
// (refuseDocumentType, called by the reader as Xerces announces it), and so is an
// element nested deeper than a fixed limit, before Xerces' element stack grows past it.
//
// It holds one reference to each of the caller's handlers for the parse, so a
// handler replaced from inside a callback stays alive until the parse ends. A
// handler's failed result stops the parse at once (CallbackStop); every warning,
// error and fatal error goes to the error handler first and an error or fatal error
// makes the parse fail. One bridge per parse, used by the parsing thread only.
#pragma once

#include <xercesc/sax/DTDHandler.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax2/ContentHandler.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <string>

#include "classlib/reference.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/saxreader/sax_objects.h"

namespace vqsax {

struct Handlers {
  vq::Reference<IVQSaxContentHandler> content;
  vq::Reference<IVQSaxErrorHandler> error;
  vq::Reference<IVQSaxLexicalHandler> lexical;
  vq::Reference<IVQSaxDTDHandler> dtd;
};

class EventBridge : public xercesc::ContentHandler,
                    public xercesc::ErrorHandler,
                    public xercesc::LexicalHandler,
                    public xercesc::DTDHandler,
                    public xercesc::XMLEntityResolver {
 public:
  explicit EventBridge(Handlers handlers);
  ~EventBridge() override;

  // True once an error or fatal error was reported.
  bool failed() const { return m_failed; }

  enum class Severity { kWarning, kError, kFatal };
  // Reports one of the component's own findings at the current position; a failed
  // answer of the handler stops the parse.
  void report(Severity severity, const std::u16string& message, const std::u16string& systemId = {});
  // The document type announced with a subset: a fatal error, and the parse stops.
  [[noreturn]] void refuseDocumentType(const XMLCh* name);

  // ContentHandler
  void setDocumentLocator(const xercesc::Locator* const locator) override;
  void startDocument() override;
  void endDocument() override;
  void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override;
  void endPrefixMapping(const XMLCh* const prefix) override;
  void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
  void characters(const XMLCh* const chars, const XMLSize_t length) override;
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override;
  void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;
  void skippedEntity(const XMLCh* const name) override;

  // ErrorHandler
  void warning(const xercesc::SAXParseException& exc) override;
  void error(const xercesc::SAXParseException& exc) override;
  void fatalError(const xercesc::SAXParseException& exc) override;
  void resetErrors() override {}

  // LexicalHandler
  void comment(const XMLCh* const chars, const XMLSize_t length) override;
  void startCDATA() override;
  void endCDATA() override;
  void startDTD(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId) override;
  void endDTD() override;
  void startEntity(const XMLCh* const name) override;
  void endEntity(const XMLCh* const name) override;

  // DTDHandler
  void notationDecl(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId) override;
  void unparsedEntityDecl(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId,
                          const XMLCh* const notationName) override;
  void resetDocType() override {}

  // XMLEntityResolver: refuses every resource with a fatal error naming it.
  xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

 private:
  // Throws CallbackStop for a failed result, keeping the locator's last position.
  void check(HRESULT result);
  void deliver(Severity severity, SaxParseError* record);
  // Character data in pieces that a 32-bit count holds.
  template <class Call>
  void inPieces(const XMLCh* chars, XMLSize_t length, Call call);

  Handlers m_handlers;
  vq::Reference<SaxLocator> m_locator;
  vq::Reference<SaxAttributes> m_attributes;
  bool m_failed = false;
  int m_depth = 0;  // the open elements, the one being started included
};

}  // namespace vqsax
