// vq::text::charset::CTBUTF16LE: the "UTF-16LE" encoder, least significant byte first,
// over the loop of CTBUTF16. Its substitution bytes start as U+FFFD in its byte order
// (FD FF), though the loop never substitutes. One stream at a time, not thread-safe;
// nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/ctb_utf16.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF16LE : public CTBUTF16 {
 public:
  CTBUTF16LE();
  ~CTBUTF16LE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-16LE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
