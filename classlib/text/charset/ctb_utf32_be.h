// vq::text::charset::CTBUTF32BE: the "UTF-32BE" encoder, most significant byte first,
// over the loop of CTBUTF32. Its substitution bytes start as U+FFFD in its byte order
// (00 00 FF FD), though the loop never substitutes. One stream at a time, not
// thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/ctb_utf32.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF32BE : public CTBUTF32 {
 public:
  CTBUTF32BE();
  ~CTBUTF32BE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-32BE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
