// vq::text::charset::CTBUTF16BE: the "UTF-16BE" encoder, most significant byte first,
// over the loop of CTBUTF16. Its substitution bytes start as U+FFFD in its byte order
// (FF FD), though the loop never substitutes. One stream at a time, not thread-safe;
// nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/ctb_utf16.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF16BE : public CTBUTF16 {
 public:
  CTBUTF16BE();
  ~CTBUTF16BE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-16BE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
