// vq::xml::sax::pcom::LexicalHandler: IVQSaxLexicalHandler over a class-library
// lexical handler. Holds one reference to it; an exception becomes the result
// through the component barrier. Used by the parsing thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/lexical_handler.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class LexicalHandler : public Object, public IVQSaxLexicalHandler {
 public:
  explicit LexicalHandler(sax::LexicalHandler* handler) : m_handler(handler) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT StartDTD(const char16_t* name, const char16_t* publicId, const char16_t* systemId) override;
  HRESULT EndDTD() override;
  HRESULT StartEntity(const char16_t* name) override;
  HRESULT EndEntity(const char16_t* name) override;
  HRESULT StartCDATA() override;
  HRESULT EndCDATA() override;
  HRESULT Comment(const char16_t* characters, int32_t length) override;

 private:
  Reference<sax::LexicalHandler> m_handler;
};

}  // namespace vq::xml::sax::pcom
