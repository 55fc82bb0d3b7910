/*
 * Decodes by indexing a table with the byte; convert and decodeChar read the same table, so they
 * agree on every byte.
 */
#include "classlib/text/charset/btc_single_byte_table.h"

namespace vq::text::charset {

BTCSingleByteTable::BTCSingleByteTable(const char16_t* name, const char16_t* toChar)
    : m_name(name), m_toChar(toChar) {}

BTCSingleByteTable::~BTCSingleByteTable() = default;

int32_t BTCSingleByteTable::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                                    int32_t& outputIndex, int32_t outputEnd) {
  // The lambda captures this local pointer, so the loop does not go through the object for each
  // byte.
  const char16_t* toChar = m_toChar;
  return decodeBytes([toChar](uint8_t byte) { return toChar[byte]; }, input, inputIndex, inputEnd, output,
                     outputIndex, outputEnd);
}

const char16_t* BTCSingleByteTable::getCharacterEncoding() const { return m_name; }

// Returns U+FFFD as the table holds it; only decodeBytes substitutes.
uint32_t BTCSingleByteTable::decodeChar(const uint8_t* input, int32_t& count) {
  return decodeOne([this](uint8_t byte) { return m_toChar[byte]; }, input, count);
}

}  // namespace vq::text::charset
