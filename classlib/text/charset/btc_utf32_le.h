// vq::text::charset::BTCUTF32LE: the "UTF-32LE" decoder, least significant byte first,
// over the loop of BTCUTF32. One stream at a time, not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/btc_utf32.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCUTF32LE : public BTCUTF32 {
 public:
  BTCUTF32LE();
  ~BTCUTF32LE() override;

  const char16_t* getCharacterEncoding() const override;  // "UTF-32LE"

 protected:
  uint16_t byteOrder16(uint16_t unit) const override;
  uint32_t byteOrder32(uint32_t value) const override;
};

}  // namespace vq::text::charset
