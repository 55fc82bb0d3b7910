/*
 * Forwards the component's lexical events to a class-library handler, one call per event and in
 * the order they arrive. Names and ids come as terminated texts, comment text as a pointer with a
 * length. Nothing is kept between events, so pairing starts with ends is left to the two sides.
 */
#include "copybook/xml/sax/pcom/lexical_handler.h"

#include "classlib/com_barrier.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(LexicalHandler)
  VQ_INTERFACE_ENTRY(IVQSaxLexicalHandler, IID_IVQSaxLexicalHandler)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT LexicalHandler::StartDTD(const char16_t* name, const char16_t* publicId, const char16_t* systemId) {
  return comBarrier([&] { m_handler->startDTD(String(name), String(publicId), String(systemId)); });
}

HRESULT LexicalHandler::EndDTD() {
  return comBarrier([&] { m_handler->endDTD(); });
}

HRESULT LexicalHandler::StartEntity(const char16_t* name) {
  return comBarrier([&] { m_handler->startEntity(String(name)); });
}

HRESULT LexicalHandler::EndEntity(const char16_t* name) {
  return comBarrier([&] { m_handler->endEntity(String(name)); });
}

HRESULT LexicalHandler::StartCDATA() {
  return comBarrier([&] { m_handler->startCDATA(); });
}

HRESULT LexicalHandler::EndCDATA() {
  return comBarrier([&] { m_handler->endCDATA(); });
}

HRESULT LexicalHandler::Comment(const char16_t* characters, int32_t length) {
  // Null with length 0 passes as an empty comment; a negative length is refused before a String is
  // built from it.
  if (!characters && length > 0) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  return comBarrier([&] { m_handler->comment(String(characters, length)); });
}

}  // namespace vq::xml::sax::pcom
