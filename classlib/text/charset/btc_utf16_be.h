// vq::text::charset::BTCUTF16BE: the "UTF-16BE" decoder, most significant byte first,
// over the loop of BTCUTF16. One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/btc_utf16.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF16BE : public BTCUTF16 {
 public:
  BTCUTF16BE();
  ~BTCUTF16BE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-16BE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
