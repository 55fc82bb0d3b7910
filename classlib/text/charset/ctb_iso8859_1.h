// vq::text::charset::CTBISO8859_1: the encoder of "ISO8859_1" (Latin-1): U+0000-U+00FF
// are their own byte, everything else is unmappable. Per-stream state
// (CTBSingleByte); not thread-safe; nothing blocks.
#pragma once

#include "classlib/text/charset/ctb_single_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBISO8859_1 : public CTBSingleByte {
 public:
  CTBISO8859_1() = default;
  ~CTBISO8859_1() override;

  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  const char16_t* getCharacterEncoding() const override;  // "ISO8859_1"

 protected:
  int32_t encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) override;
};

}  // namespace vq::text::charset
