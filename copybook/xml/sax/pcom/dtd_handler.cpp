/*
 * Forwards the component's notation and unparsed entity declarations to a class-library handler,
 * copying each text into a String first. The copies are made inside comBarrier, so an exception
 * from making them becomes the result just as one from the handler does.
 */
#include "copybook/xml/sax/pcom/dtd_handler.h"

#include "classlib/com_barrier.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(DTDHandler)
  VQ_INTERFACE_ENTRY(IVQSaxDTDHandler, IID_IVQSaxDTDHandler)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT DTDHandler::NotationDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId) {
  return comBarrier([&] { m_handler->notationDecl(String(name), String(publicId), String(systemId)); });
}

HRESULT DTDHandler::UnparsedEntityDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId,
                                       const char16_t* notationName) {
  return comBarrier(
      [&] { m_handler->unparsedEntityDecl(String(name), String(publicId), String(systemId), String(notationName)); });
}

}  // namespace vq::xml::sax::pcom
