// vq::text::charset::BTCSingleByteTable: the decoder of a table-driven single-byte
// code page: 256 UTF-16 units, one per byte, U+FFFD meaning that the byte has no
// character. The name and table are constant data it does not own; they outlive
// every converter. Keeps no state; not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/btc_single_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCSingleByteTable : public BTCSingleByte {
 public:
  // `toChar`: 256 units.
  BTCSingleByteTable(const char16_t* name, const char16_t* toChar);
  ~BTCSingleByteTable() override;

  int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  const char16_t* getCharacterEncoding() const override;

 protected:
  uint32_t decodeChar(const uint8_t* input, int32_t& count) override;

 private:
  const char16_t* m_name;
  const char16_t* m_toChar;
};

}  // namespace vq::text::charset
