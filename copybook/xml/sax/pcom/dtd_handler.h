// vq::xml::sax::pcom::DTDHandler: IVQSaxDTDHandler over a class-library DTD handler.
// Holds one reference to it; an exception becomes the result through the component
// barrier. Used by the parsing thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/dtd_handler.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class DTDHandler : public Object, public IVQSaxDTDHandler {
 public:
  explicit DTDHandler(sax::DTDHandler* handler) : m_handler(handler) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT NotationDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId) override;
  HRESULT UnparsedEntityDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId,
                             const char16_t* notationName) override;

 private:
  Reference<sax::DTDHandler> m_handler;
};

}  // namespace vq::xml::sax::pcom
