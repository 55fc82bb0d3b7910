/*
 * Turns the component's content events into calls on a class-library handler, each run inside
 * comBarrier so that no exception crosses into the component. Element names and ignorable
 * whitespace pass through reuse(), which keeps the last text in a member; the other texts become
 * new strings per event. One Attributes object serves all start tags and is attached only while a
 * start tag is being handled.
 */
#include "copybook/xml/sax/pcom/content_handler.h"

#include <string>

#include "classlib/com_barrier.h"
#include "copybook/xml/sax/pcom/locator.h"

namespace vq::xml::sax::pcom {

namespace {

// A text as a String, reusing `kept` when it already holds the same characters:
// element names repeat tag after tag and whitespace between tags repeats too, so
// most events then make no new string.
const String& reuse(String& kept, const char16_t* text, int32_t length) {
  // Lengths are compared first, so the character compare never runs past either text. With "item"
  // kept, an incoming "item" returns the kept string, while "items" (5 against 4) replaces it.
  if (kept.getLength() != length ||
      std::char_traits<char16_t>::compare(kept.getData(), text, static_cast<size_t>(length)) != 0) {
    kept = String(text, length);
  }
  return kept;
}

// A null text counts as length 0, so reuse() treats null and empty names alike.
int32_t lengthOf(const char16_t* text) {
  return text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0;
}

}  // namespace

ContentHandler::ContentHandler(sax::ContentHandler* handler) : m_handler(handler), m_attributes(new Attributes) {}

VQ_BEGIN_INTERFACE_MAP(ContentHandler)
  VQ_INTERFACE_ENTRY(IVQSaxContentHandler, IID_IVQSaxContentHandler)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT ContentHandler::PutDocumentLocator(IVQSaxLocator* locator) {
  return comBarrier([&] {
    // The local reference keeps the wrapper alive during the call; a handler that wants the
    // locator later must hold its own reference. A null locator is passed on as null.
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
  // Refused before attach, so the handler never sees an attribute list with nothing behind it.
  if (!attributes) return E_POINTER;
  m_attributes->attach(attributes);
  HRESULT result = comBarrier([&] {
    // Each name has its own member, so filling one leaves the references to the others intact. The
    // handler gets references to these members, whose contents change with later tags.
    const String& qualified = reuse(m_qName, qName, lengthOf(qName));
    const String& local = reuse(m_localName, localName, lengthOf(localName));
    m_handler->startElement(reuse(m_uri, uri, lengthOf(uri)), local, qualified, *m_attributes);
  });
  // Reached even when the handler throws, since the barrier has already turned the exception into
  // a result. Without it, a handler that kept the attributes would reach a list that is gone.
  m_attributes->detach();
  return result;
}

// Shares the name members with StartElement, so the end tag of an element without children finds
// its names already kept.
HRESULT ContentHandler::EndElement(const char16_t* uri, const char16_t* localName, const char16_t* qName) {
  return comBarrier([&] {
    const String& qualified = reuse(m_qName, qName, lengthOf(qName));
    const String& local = reuse(m_localName, localName, lengthOf(localName));
    m_handler->endElement(reuse(m_uri, uri, lengthOf(uri)), local, qualified);
  });
}

HRESULT ContentHandler::Characters(const char16_t* characters, int32_t length) {
  // Null is accepted with length 0, an empty run. A negative length gets E_INVALIDARG, before it
  // can reach the String constructor.
  if (!characters && length > 0) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  return comBarrier([&] { m_handler->characters(String(characters, length)); });
}

HRESULT ContentHandler::IgnorableWhitespace(const char16_t* characters, int32_t length) {
  if (!characters && length > 0) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  return comBarrier([&] { m_handler->ignorableWhitespace(reuse(m_whitespace, characters, length)); });
}

HRESULT ContentHandler::ProcessingInstruction(const char16_t* target, const char16_t* data) {
  return comBarrier([&] { m_handler->processingInstruction(String(target), String(data)); });
}

HRESULT ContentHandler::SkippedEntity(const char16_t* name) {
  return comBarrier([&] { m_handler->skippedEntity(String(name)); });
}

}  // namespace vq::xml::sax::pcom
