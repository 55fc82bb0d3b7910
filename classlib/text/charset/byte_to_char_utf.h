// vq::text::charset::ByteToCharUTF: the base of the UTF-16 and UTF-32 decoders, which
// adds the two byte-order operations that turn a 16-bit unit or a 32-bit value read
// in the machine's order (little-endian) from the decoder's byte order.
//
// The little-endian decoders answer the value unchanged, the big-endian ones swap its
// bytes. The decoders ask the operation once per convert call with a probe value and
// then run a bulk loop of that order, so an override must be the same mapping for
// every value. State, threads and blocking: as ByteToCharConverter.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API ByteToCharUTF : public ByteToCharConverter {
 public:
  ByteToCharUTF() = default;
  ~ByteToCharUTF() override;

 protected:
  virtual uint16_t byteOrder16(uint16_t unit) const = 0;
  virtual uint32_t byteOrder32(uint32_t value) const = 0;
};

}  // namespace vq::text::charset
