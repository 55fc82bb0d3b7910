// vq::text::charset::BTCUTF16LE: the "UTF-16LE" decoder, least significant byte first,
// over the loop of BTCUTF16. One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/btc_utf16.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF16LE : public BTCUTF16 {
 public:
  BTCUTF16LE();
  ~BTCUTF16LE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-16LE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
