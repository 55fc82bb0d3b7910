// vq::xml::sax::pcom::InputStream: IVQSaxInputStream over a class-library byte
// stream. Holds one reference to the stream; an exception becomes the result
// through the component barrier. Reads block where the stream does.
#pragma once

#include "classlib/io/input_stream.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class InputStream : public Object, public IVQSaxInputStream {
 public:
  explicit InputStream(io::InputStream* stream) : m_stream(stream) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT Read(uint8_t* buffer, int32_t* count) override;
  HRESULT Close() override;

 private:
  Reference<io::InputStream> m_stream;
};

}  // namespace vq::xml::sax::pcom
