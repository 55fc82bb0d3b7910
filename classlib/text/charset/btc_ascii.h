// vq::text::charset::BTCASCII: the decoder of "ASCII": bytes 00-7F are their own
// character, 80-FF cannot be decoded. Keeps no state; not thread-safe; nothing
// blocks.
#pragma once

#include "classlib/text/charset/btc_single_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCASCII : public BTCSingleByte {
 public:
  BTCASCII() = default;
  ~BTCASCII() override;

  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  const char16_t* getCharacterEncoding() const override;  // "ASCII"

 protected:
  uint32_t decodeChar(const uint8_t* input, int32_t& count) override;
};

}  // namespace vq::text::charset
