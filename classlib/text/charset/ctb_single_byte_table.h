// vq::text::charset::CTBSingleByteTable: the encoder of a table-driven single-byte
// code page: the byte of unit u is data[pageIndex[u / 256] + u % 256], 0 meaning none
// (except for U+0000). The name and tables are constant data it does not own; they
// outlive every converter. Per-stream state (CTBSingleByte); not thread-safe; nothing
// blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/ctb_single_byte.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBSingleByteTable : public CTBSingleByte {
 public:
  // `pageIndex`: 256 offsets into `data`.
  CTBSingleByteTable(const char16_t* name, const int32_t* pageIndex, const uint8_t* data);
  ~CTBSingleByteTable() override;

  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  const char16_t* getCharacterEncoding() const override;

 protected:
  int32_t encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) override;

 private:
  static uint8_t byteOf(const int32_t* pageIndex, const uint8_t* data, char16_t u) {
    return data[pageIndex[u >> 8] + (u & 0xFF)];
  }

  const char16_t* m_name;
  const int32_t* m_pageIndex;
  const uint8_t* m_data;
};

}  // namespace vq::text::charset
