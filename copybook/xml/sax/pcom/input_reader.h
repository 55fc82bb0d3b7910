// vq::xml::sax::pcom::InputReader: IVQSaxInputReader over a class-library character
// reader. Holds one reference to the reader; an exception becomes the result
// through the component barrier. Reads block where the reader does.
#pragma once

#include "classlib/io/reader.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class InputReader : public Object, public IVQSaxInputReader {
 public:
  explicit InputReader(io::Reader* reader) : m_reader(reader) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT Read(char16_t* buffer, int32_t* count) override;
  HRESULT Close() override;

 private:
  Reference<io::Reader> m_reader;
};

}  // namespace vq::xml::sax::pcom
