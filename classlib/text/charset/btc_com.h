// vq::text::charset::BTCCom: a decoder over an outside codec component
// (IVQCharCodec), one character at a time through the generic BTCMultiByte loop.
//
// Holds one reference on the component. Construction asks the component for its name
// and sizes; a failing call throws vq::ResultException with its code and nothing is
// kept. One stream at a time, not thread-safe; blocks only where the component does.
#pragma once

#include <cstdint>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_multi_byte.h"
#include "classlib/text/charset/char_codec.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCCom : public BTCMultiByte {
 public:
  explicit BTCCom(IVQCharCodec* codec);
  ~BTCCom() override;

 protected:
  // The code point the component leaves (U+FFFD when it sets none); its result code
  // is not looked at.
  uint32_t decodeChar(const uint8_t* input, int32_t& count) override;

 private:
  Reference<IVQCharCodec> m_codec;
};

}  // namespace vq::text::charset
