// vq::xml::sax::PcomReader: the Reader over the outside SAX XML reader component
// ({99E9D00A-0900-4C92-9867-E0473715AB34}, IVQSaxXMLReader).
//
// Holds one reference to the component and to each of the five class-library
// handlers last set; each handler reaches the component wrapped in its adapter of
// vq::xml::sax::pcom, and a replaced handler is released. The get operations answer
// the kept class-library objects. A failed component result raises through
// checkSaxResult. One thread at a time; a parse blocks on its input.
#pragma once

#include "classlib/reference.h"
#include "copybook/xml/sax/reader.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax {

class PcomReader : public Reader {
 public:
  // A new reader over the component, reference held by the caller; the creation
  // failure mapped with the message "Unable to load SAX XML Reader".
  static Reference<PcomReader> create();
  ~PcomReader() override;

  bool getFeature(const String& name) override;
  void setFeature(const String& name, bool value) override;
  // The property's text as a new vq::String.
  Reference<Object> getProperty(const String& name) override;
  // `value` must answer IVQCharBuffer (a vq::String does).
  void setProperty(const String& name, Object* value) override;
  void setEntityResolver(EntityResolver* resolver) override;
  EntityResolver* getEntityResolver() const override;
  void setDTDHandler(DTDHandler* handler) override;
  DTDHandler* getDTDHandler() const override;
  void setContentHandler(ContentHandler* handler) override;
  ContentHandler* getContentHandler() const override;
  void setErrorHandler(ErrorHandler* handler) override;
  ErrorHandler* getErrorHandler() const override;
  // NotSupportedException "lexical handling feature is not supported" when the
  // component has no lexical interface.
  void setLexicalHandler(LexicalHandler* handler) override;
  LexicalHandler* getLexicalHandler() const override;
  void parse(const String& systemId) override;
  void parse(InputSource* source) override;

 private:
  PcomReader();

  Reference<IVQSaxXMLReader> m_reader;
  Reference<EntityResolver> m_entityResolver;
  Reference<DTDHandler> m_dtdHandler;
  Reference<ContentHandler> m_contentHandler;
  Reference<ErrorHandler> m_errorHandler;
  Reference<LexicalHandler> m_lexicalHandler;
};

}  // namespace vq::xml::sax
