// vq::xml::sax::pcom::InputSource: IVQSaxInputSource over a class-library input
// source: its texts copied into the component's buffers, its streams wrapped as
// pcom::InputStream and pcom::InputReader. Holds one reference to the source; an
// exception becomes the result through the component barrier. Used by the parsing
// thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/input_source.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class InputSource : public Object, public IVQSaxInputSource {
 public:
  explicit InputSource(sax::InputSource* source) : m_source(source) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT GetPublicId(IVQCharBuffer* text) override;
  HRESULT PutPublicId(const char16_t* text) override;
  HRESULT GetSystemId(IVQCharBuffer* text) override;
  HRESULT PutSystemId(const char16_t* text) override;
  HRESULT GetEncoding(IVQCharBuffer* text) override;
  HRESULT PutEncoding(const char16_t* text) override;
  HRESULT GetByteStream(IVQSaxInputStream** stream) override;
  HRESULT PutByteStream(IVQSaxInputStream* stream) override;
  HRESULT GetCharacterStream(IVQSaxInputReader** reader) override;
  HRESULT PutCharacterStream(IVQSaxInputReader* reader) override;

 private:
  Reference<sax::InputSource> m_source;
};

}  // namespace vq::xml::sax::pcom
