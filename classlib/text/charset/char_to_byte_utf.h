// vq::text::charset::CharToByteUTF: the base of the UTF-16 and UTF-32 encoders, which
// adds the two byte-order operations that put a 16-bit unit or a 32-bit value into
// the encoder's byte order.
//
// A value is stored in memory in the machine's order (little-endian) after passing
// through the operation, so the little-endian encoders answer it unchanged and the
// big-endian ones swap its bytes. The encoders ask the operation once per convert
// call with a probe value and then run a bulk loop of that order, so an override must
// be the same mapping for every value. State, threads and blocking: as
// CharToByteConverter.
#pragma once

#include <cstdint>

#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CharToByteUTF : public CharToByteConverter {
 public:
  CharToByteUTF() = default;
  ~CharToByteUTF() override;

 protected:
  virtual uint16_t byteOrder16(uint16_t unit) const = 0;
  virtual uint32_t byteOrder32(uint32_t value) const = 0;
};

}  // namespace vq::text::charset
