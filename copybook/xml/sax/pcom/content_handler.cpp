#include "copybook/xml/sax/pcom/content_handler.h"

#include "classlib/com_barrier.h"
#include "copybook/xml/sax/pcom/attributes.h"
#include "copybook/xml/sax/pcom/locator.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(ContentHandler)
  VQ_INTERFACE_ENTRY(IVQSaxContentHandler, IID_IVQSaxContentHandler)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT ContentHandler::PutDocumentLocator(IVQSaxLocator* locator) {
  return comBarrier([&] {
    Reference<Locator> wrapped(locator ? new Locator(locator) : nullptr);
    m_handler->setDocumentLocator(wrapped.get());
  });
}

HRESULT ContentHandler::StartDocument() {
  return comBarrier([&] { m_handler->startDocument(); });
}

HRESULT ContentHandler::EndDocument() {
  return comBarrier([&] { m_handler->endDocument(); });
}

HRESULT ContentHandler::StartPrefixMapping(const char16_t* prefix, const char16_t* uri) {
  return comBarrier([&] { m_handler->startPrefixMapping(String(prefix), String(uri)); });
}

HRESULT ContentHandler::EndPrefixMapping(const char16_t* prefix) {
  return comBarrier([&] { m_handler->endPrefixMapping(String(prefix)); });
}

HRESULT ContentHandler::StartElement(const char16_t* uri, const char16_t* localName, const char16_t* qName,
                                     IVQSaxAttributes* attributes) {
  if (!attributes) return E_POINTER;
  return comBarrier([&] {
    Reference<Attributes> wrapped(new Attributes(attributes));
    m_handler->startElement(String(uri), String(localName), String(qName), *wrapped);
  });
}

HRESULT ContentHandler::EndElement(const char16_t* uri, const char16_t* localName, const char16_t* qName) {
  return comBarrier([&] { m_handler->endElement(String(uri), String(localName), String(qName)); });
}

HRESULT ContentHandler::Characters(const char16_t* characters, int32_t length) {
  if (!characters && length > 0) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  return comBarrier([&] { m_handler->characters(String(characters, length)); });
}

HRESULT ContentHandler::IgnorableWhitespace(const char16_t* characters, int32_t length) {
  if (!characters && length > 0) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  return comBarrier([&] { m_handler->ignorableWhitespace(String(characters, length)); });
}

HRESULT ContentHandler::ProcessingInstruction(const char16_t* target, const char16_t* data) {
  return comBarrier([&] { m_handler->processingInstruction(String(target), String(data)); });
}

HRESULT ContentHandler::SkippedEntity(const char16_t* name) {
  return comBarrier([&] { m_handler->skippedEntity(String(name)); });
}

}  // namespace vq::xml::sax::pcom
