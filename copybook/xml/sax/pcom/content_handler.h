// vq::xml::sax::pcom::ContentHandler: IVQSaxContentHandler over a class-library
// content handler; the component's locator and attributes reach it wrapped as
// class-library objects. Holds one reference to the handler; an exception becomes
// the result through the component barrier. Used by the parsing thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/content_handler.h"
#include "copybook/xml/sax/pcom/attributes.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class ContentHandler : public Object, public IVQSaxContentHandler {
 public:
  explicit ContentHandler(sax::ContentHandler* handler);
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT PutDocumentLocator(IVQSaxLocator* locator) override;
  HRESULT StartDocument() override;
  HRESULT EndDocument() override;
  HRESULT StartPrefixMapping(const char16_t* prefix, const char16_t* uri) override;
  HRESULT EndPrefixMapping(const char16_t* prefix) override;
  HRESULT StartElement(const char16_t* uri, const char16_t* localName, const char16_t* qName,
                       IVQSaxAttributes* attributes) override;
  HRESULT EndElement(const char16_t* uri, const char16_t* localName, const char16_t* qName) override;
  HRESULT Characters(const char16_t* characters, int32_t length) override;
  HRESULT IgnorableWhitespace(const char16_t* characters, int32_t length) override;
  HRESULT ProcessingInstruction(const char16_t* target, const char16_t* data) override;
  HRESULT SkippedEntity(const char16_t* name) override;

 private:
  Reference<sax::ContentHandler> m_handler;
  // Serves every start tag, pointed at the component's list for the call.
  Reference<Attributes> m_attributes;
  // The last texts handed on, reused while the next event repeats them.
  String m_uri, m_localName, m_qName, m_whitespace;
};

}  // namespace vq::xml::sax::pcom
