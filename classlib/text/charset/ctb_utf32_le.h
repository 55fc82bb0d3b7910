// vq::text::charset::CTBUTF32LE: the "UTF-32LE" encoder, least significant byte first,
// over the loop of CTBUTF32. Its substitution bytes start as U+FFFD in its byte order
// (FD FF 00 00), though the loop never substitutes. One stream at a time, not
// thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/ctb_utf32.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBUTF32LE : public CTBUTF32 {
 public:
  CTBUTF32LE();
  ~CTBUTF32LE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-32LE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
