// vq::text::charset::CTBCom: an encoder over an outside codec component
// (IVQCharCodec), one character at a time through the generic CTBMultiByte loop.
//
// Holds one reference on the component. Construction asks the component for its name
// and sizes; a failing call throws vq::ResultException with its code and nothing is
// kept. One stream at a time, not thread-safe; blocks only where the component does.
#pragma once

#include <cstdint>

#include "classlib/reference.h"
#include "classlib/text/charset/char_codec.h"
#include "classlib/text/charset/ctb_multi_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBCom : public CTBMultiByte {
 public:
  explicit CTBCom(IVQCharCodec* codec);
  ~CTBCom() override;

 protected:
  // The component's bytes when they fit `room`; 0 for none or too many, -1 when the
  // component fails.
  int32_t encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) override;

 private:
  Reference<IVQCharCodec> m_codec;
};

}  // namespace vq::text::charset
