// vq::xml::sax::Reader: a SAX2 XML reader as the executor drives it: features and
// properties by name, the five handlers, and the parse of a system id or an input
// source. Operations raise the SAX layer's exceptions. One thread at a time; a parse
// blocks on its input.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "copybook/xml/sax/content_handler.h"
#include "copybook/xml/sax/dtd_handler.h"
#include "copybook/xml/sax/entity_resolver.h"
#include "copybook/xml/sax/error_handler.h"
#include "copybook/xml/sax/input_source.h"
#include "copybook/xml/sax/lexical_handler.h"

namespace vq::xml::sax {

class Reader : public Object {
 public:
  ~Reader() override;

  virtual bool getFeature(const String& name) = 0;
  virtual void setFeature(const String& name, bool value) = 0;
  virtual Reference<Object> getProperty(const String& name) = 0;
  virtual void setProperty(const String& name, Object* value) = 0;
  virtual void setEntityResolver(EntityResolver* resolver) = 0;
  virtual EntityResolver* getEntityResolver() const = 0;
  virtual void setDTDHandler(DTDHandler* handler) = 0;
  virtual DTDHandler* getDTDHandler() const = 0;
  virtual void setContentHandler(ContentHandler* handler) = 0;
  virtual ContentHandler* getContentHandler() const = 0;
  virtual void setErrorHandler(ErrorHandler* handler) = 0;
  virtual ErrorHandler* getErrorHandler() const = 0;
  virtual void setLexicalHandler(LexicalHandler* handler) = 0;
  virtual LexicalHandler* getLexicalHandler() const = 0;
  virtual void parse(const String& systemId) = 0;
  virtual void parse(InputSource* source) = 0;
};

}  // namespace vq::xml::sax
