// vq::text::charset::BTCISO8859_1: the decoder of "ISO8859_1" (Latin-1): every byte
// is the character of the same value, so decoding never fails and copies whole runs.
// Keeps no state; not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/btc_single_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCISO8859_1 : public BTCSingleByte {
 public:
  BTCISO8859_1() = default;
  ~BTCISO8859_1() override;

  // min(bytes left, room) characters at once.
  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  const char16_t* getCharacterEncoding() const override;  // "ISO8859_1"

 protected:
  uint32_t decodeChar(const uint8_t* input, int32_t& count) override;
};

}  // namespace vq::text::charset
